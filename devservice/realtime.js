'use strict';
// The realtime socket "/ws?token=": refused with 401 for a token nobody holds; otherwise every
// frame announced for the user is pushed as one JSON text frame {type, data}.

const { WebSocketServer } = require('ws');

function refuse(socket, status, text) {
  socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

function attach(server, state, events) {
  const sockets = new Map();  // user id -> Set of sockets
  const wss = new WebSocketServer({ noServer: true });

  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    state.received.push({ method: 'UPGRADE', target: req.url, headers: req.headers, body: '', at: Date.now() });
    if (url.pathname !== '/ws') return refuse(socket, 404, 'Not Found');
    if (state.mode === 'unavailable') return refuse(socket, 503, 'Service Unavailable');
    const user = state.userForToken(url.searchParams.get('token') || '');
    if (!user) return refuse(socket, 401, 'Unauthorized');
    wss.handleUpgrade(req, socket, head, (ws) => {
      if (!sockets.has(user.id)) sockets.set(user.id, new Set());
      sockets.get(user.id).add(ws);
      ws.on('close', () => sockets.get(user.id).delete(ws));
      ws.on('error', () => ws.terminate());
    });
  });

  events.on('frame', ({ to, frame }) => {
    // A text is sent as it stands, so tests can send what JSON.stringify never writes.
    const text = typeof frame === 'string' ? frame : JSON.stringify(frame);
    for (const id of to === 'all' ? [...sockets.keys()] : to) {
      for (const ws of sockets.get(id) || []) ws.send(text);
    }
  });

  // Test control: drop every open socket, as a service restart would.
  events.on('drop-sockets', () => {
    for (const set of sockets.values()) for (const ws of set) ws.terminate();
  });
  server.on('close', () => events.emit('drop-sockets'));
}

module.exports = { attach };
