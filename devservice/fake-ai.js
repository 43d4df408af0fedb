#!/usr/bin/env node
// A scripted stand-in for an OpenAI-compatible AI provider, for running the app's assistant on
// one machine and for end-to-end tests. It binds 127.0.0.1 only and keeps everything in memory.
//
//   node devservice/fake-ai.js [port]        (or KELO_FAKE_AI_PORT; 0 picks a free port)
//
// Any base path works: ".../models" and ".../chat/completions" are matched by their ending, so
// bases such as "http://127.0.0.1:PORT", ".../v1" and ".../api/paas/v4" all reach it.
// The accepted key is KELO_FAKE_AI_KEY (default "sk-fake"); the models are KELO_FAKE_AI_MODELS
// (comma-separated, default "fake-chat,fake-mini").
//
// Without a script, a chat streams "Fake reply: " and the last user message word by word as
// SSE deltas, then a usage payload and "data: [DONE]". Tests steer it through:
//   POST /__fake/script   {"chat": [Answer...], "models": [Answer...]}  queued, used in order
//   GET  /__fake/requests the requests received so far (method, path, headers, body)
//   POST /__fake/reset    forgets the script and the requests
// An Answer is {"status": 200, "pieces": ["data: ...\n\n", ...], "delayMs": 0} for a stream
// sent piece by piece with delayMs between pieces, or {"status": 500, "body": "text"} for a
// whole body; "hang": true keeps the connection open without answering, "reset": true drops
// the connection after the pieces.

'use strict';

const http = require('node:http');

const HOST = '127.0.0.1';
const KEY = process.env.KELO_FAKE_AI_KEY || 'sk-fake';
const MODELS = (process.env.KELO_FAKE_AI_MODELS || 'fake-chat,fake-mini').split(',').filter(Boolean);

const state = { chat: [], models: [], requests: [] };

function readBody(req) {
  return new Promise((resolve) => {
    const parts = [];
    req.on('data', (part) => parts.push(part));
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
  });
}

function sendJson(res, status, value) {
  const text = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

function deltaLine(text) {
  return `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`;
}

function defaultStream(request) {
  const messages = Array.isArray(request.messages) ? request.messages : [];
  const lastUser = [...messages].reverse().find((m) => m && m.role === 'user');
  const words = `Fake reply: ${lastUser ? String(lastUser.content) : ''}`.split(/(?<= )/);
  const usage = { prompt_tokens: messages.length, completion_tokens: words.length };
  return {
    status: 200,
    pieces: [...words.map(deltaLine), `data: ${JSON.stringify({ choices: [], usage })}\n\n`, 'data: [DONE]\n\n'],
    delayMs: 5,
  };
}

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function play(res, answer) {
  if (answer.hang) return; // the client's own time-out ends it
  const status = answer.status ?? 200;
  if (answer.pieces === undefined) {
    const body = answer.body ?? '';
    res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
    return;
  }
  res.writeHead(status, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
  for (const piece of answer.pieces) {
    if (res.destroyed) return;
    res.write(piece);
    if (answer.delayMs) await wait(answer.delayMs);
  }
  if (answer.reset) res.destroy();
  else res.end();
}

function authorised(req) {
  return req.headers.authorization === `Bearer ${KEY}`;
}

async function handle(req, res) {
  const path = new URL(req.url, `http://${HOST}`).pathname;
  const body = await readBody(req);

  if (path === '/__fake/script' && req.method === 'POST') {
    const script = JSON.parse(body || '{}');
    state.chat.push(...(script.chat || []));
    state.models.push(...(script.models || []));
    return sendJson(res, 200, { queued: { chat: state.chat.length, models: state.models.length } });
  }
  if (path === '/__fake/requests' && req.method === 'GET') return sendJson(res, 200, state.requests);
  if (path === '/__fake/reset' && req.method === 'POST') {
    Object.assign(state, { chat: [], models: [], requests: [] });
    return sendJson(res, 200, {});
  }

  state.requests.push({ method: req.method, path, headers: req.headers, body });
  if (path.endsWith('/models') && req.method === 'GET') {
    if (state.models.length) return play(res, state.models.shift());
    if (!authorised(req)) return sendJson(res, 401, { error: { message: 'invalid api key' } });
    return sendJson(res, 200, { object: 'list', data: MODELS.map((id) => ({ id, object: 'model' })) });
  }
  if (path.endsWith('/chat/completions') && req.method === 'POST') {
    if (state.chat.length) return play(res, state.chat.shift());
    if (!authorised(req)) return sendJson(res, 401, { error: { message: 'invalid api key' } });
    let request;
    try {
      request = JSON.parse(body);
    } catch {
      return sendJson(res, 400, { error: { message: 'body is not JSON' } });
    }
    if (!MODELS.includes(request.model)) {
      return sendJson(res, 404, { error: { message: `model ${request.model} not found` } });
    }
    return play(res, defaultStream(request));
  }
  return sendJson(res, 404, { error: { message: 'no such route' } });
}

const port = Number(process.argv[2] ?? process.env.KELO_FAKE_AI_PORT ?? 8790);
const server = http.createServer((req, res) => {
  handle(req, res).catch((error) => {
    if (!res.headersSent) sendJson(res, 500, { error: { message: String(error) } });
    else res.destroy();
  });
});
server.listen(port, HOST, () => {
  // The first line names the address, so a test that started it with port 0 can read it.
  console.log(`fake-ai listening on http://${HOST}:${server.address().port}`);
});
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => server.close(() => process.exit(0)));
