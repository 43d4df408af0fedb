// The delivery soak: Alice's and Bob's programs, each in a home of its own, against one dev
// service for a while, both typing lines into their one-to-one chat and the Team group as a
// user does, while the service cuts answers after their head, hangs up, answers 503, answers
// late, stalls, goes silent and is killed and started again on its world file, and either
// program is killed and started again. Then, with the service calm and both programs running,
// the service holds every line whose Enter cleared a box once, and each store every message of
// its chats once, with nothing left queued (soak-account.mjs says what is excused).
//
// KELO_SOAK_SECONDS sets how long the users type (60 by default), KELO_SOAK_SEED the seed of
// every random choice (printed at the start; a new one by default).
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { readRequestLog } from '../../devservice/request-log.js';
import { callService as service, makeHome, servicePort, startApp, startDevService, storeIntegrity, waitFor } from './harness.mjs';
import { clickText, fill, quietDialogs, shot, shots, signIn, text } from './page-actions.mjs';
import { deliveryAccount } from './soak-account.mjs';
import { randomSeed, serviceSchedule, userChoices } from './soak-schedule.mjs';

const SECONDS = Number(process.env.KELO_SOAK_SECONDS ?? 60);
const SEED = Number(process.env.KELO_SOAK_SEED ?? randomSeed());
const CHATS = ['c-alice-bob', 'g-team'];
// How long the programs may take to bring everything in once the service is calm: a request
// that met the silent service waits out the program's stall limit (a minute) first.
const SETTLE_MS = 240000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const control = (path, body = {}) => service('POST', path, body);

// Types a line into the open chat's box and presses Enter, in one turn of the page, unless the
// box holds text: then that text (lines given back by failed sends) is answered untouched.
const typeLine = (app, line) =>
  app.execute(
    `const box = document.querySelector('.chat-input textarea');
     if (!box) return { missing: true };
     if (box.value !== '') return { returned: box.value };
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, arguments[0]);
     box.dispatchEvent(new Event('input', { bubbles: true }));
     box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
     return { cleared: box.value === '' };`,
    [line],
  );

// What the page's alerts said since the last look (quietDialogs keeps them).
const takeAlerts = (app) => app.execute('const said = window.__alerts || []; window.__alerts = []; return said;');

// One user at their own program: signs in once, then opens chats, types lines and now and then
// has the program killed and started again, as their stream of choices says.
class SoakUser {
  constructor(soak, { id, name, password, chatNames }) {
    Object.assign(this, { soak, id, name, password, chatNames });
    this.home = makeHome();
    this.choices = userChoices(SEED, name);
    this.count = 0;
    this.retype = [];  // lines given back, to send again before new ones
  }

  async start() {
    this.app = await startApp({ home: this.home });
    this.open = undefined;
    if (this.signedIn) {
      await waitFor(async () => (await text(this.app, '.conv-list'))?.includes('Team'), { what: `${this.name}'s conversation list` });
    } else {
      await signIn(this.app, this.name, this.password);
      this.signedIn = true;
    }
    await quietDialogs(this.app);
  }

  async openChat(chat) {
    if (this.open === chat) return;
    const name = this.chatNames[chat];
    await waitFor(() => clickText(this.app, '.conv-list .conv-item .conv-name', name), { what: `${this.name}'s chat ${name}` });
    await waitFor(async () => (await text(this.app, '.chat-title'))?.includes(name), { what: `${this.name}'s chat ${name} open` });
    this.open = chat;
  }

  async kill({ after: delay, down }) {
    await sleep(delay);
    const kill = { user: this.id, at: Date.now() };
    assert.ok(this.app.kill() > 0, `${this.name}'s program was found`);
    this.soak.kills.push(kill);
    await this.app.close();
    // A kill may land in the middle of any write; the store it leaves must still be sound.
    assert.equal(await storeIntegrity(this.home, this.id), 'ok', `${this.name}'s store after a kill`);
    await sleep(down);
    kill.restartedAt = Date.now();
    await this.start();
  }

  async send({ chat, words, pause }) {
    const given = this.retype.shift();
    await this.openChat(given?.chat ?? chat);
    const line = given?.text ?? `${this.name} ${++this.count} ${words}`;
    const typed = await typeLine(this.app, line);
    if (typed.returned !== undefined) {
      // The page gave failed lines back: each is sent again, on its own, as a user would.
      for (const back of typed.returned.split('\n')) {
        const record = this.soak.typed.get(back);
        assert.ok(record, `the box holds "${back}", which ${this.name} never typed`);
        record.givenBack += 1;
        this.retype.push(record);
      }
      if (given) this.retype.unshift(given);
      await fill(this.app, '.chat-input textarea', '');
      return;
    }
    assert.ok(!typed.missing, `${this.name}'s chat has a box`);
    const record = given ?? { text: line, sender: this.id, chat: this.open, enters: [], givenBack: 0 };
    record.enters.push({ at: Date.now(), cleared: typed.cleared });
    this.soak.typed.set(line, record);
    this.soak.alerts.push(...(await takeAlerts(this.app)).map((alert) => `${this.name}: ${alert}`));
    await sleep(pause);
  }

  async run(until) {
    while (Date.now() < until) {
      const choice = this.choices.next(CHATS);
      if (choice.kill) await this.kill(choice);
      else await this.send(choice);
    }
    // Lines given back at the very end are typed too; the soak waits for what was typed.
    while (this.retype.length > 0) await this.send({ chat: this.retype[0].chat, words: '', pause: 0 });
  }

  // What the program's own store holds of each chat, queued rows included.
  async stored() {
    const chats = {};
    for (const chat of CHATS) {
      const answer = await this.app.invoke('local_messages', { convId: chat, limit: 1000000 });
      assert.ok(answer.ok, `${this.name}'s local_messages: ${answer.error}`);
      chats[chat] = answer.value;
    }
    return chats;
  }
}

// The service on the port the programs were built for, with its world and its request log in
// files that outlive each of its runs; its faults follow the seed's timeline.
class SoakService {
  constructor(soak) {
    this.soak = soak;
    const dir = mkdtempSync(join(tmpdir(), 'kelo-soak-'));
    this.args = ['--state-file', join(dir, 'world.json'), '--request-log', join(dir, 'requests.jsonl')];
    this.requestLog = join(dir, 'requests.jsonl');
  }

  async start() {
    const run = { startedAt: Date.now() };
    this.dev = await startDevService({ port: servicePort, args: this.args });
    this.soak.serviceRuns.push(run);
  }

  async run(schedule, t0) {
    for (const { at, fault, lasts } of schedule) {
      await sleep(t0 + at - Date.now());
      const done = { fault, at: Date.now() };
      if (fault === 'restart') {
        await this.dev.kill();
        this.soak.serviceRuns[this.soak.serviceRuns.length - 1].killedAt = done.at;
        await sleep(lasts);
        await this.start();
      } else {
        await control('/__test/mode', { mode: fault });
        await sleep(lasts);
        await control('/__test/mode', { mode: 'normal' });
      }
      done.until = Date.now();
      this.soak.faults.push(done);
    }
  }

  async messages(chat) {
    return (await service('GET', `/api/conversations/${chat}/messages`, undefined, 'token-alice')).messages;
  }
}

describe('the delivery soak', { timeout: (SECONDS + 600) * 1000 }, () => {
  const soak = { typed: new Map(), kills: [], serviceRuns: [], faults: [], alerts: [] };
  const dev = new SoakService(soak);
  const users = [
    new SoakUser(soak, { id: 'u-alice', name: 'alice', password: 'alice123', chatNames: { 'c-alice-bob': 'Bob', 'g-team': 'Team' } }),
    new SoakUser(soak, { id: 'u-bob', name: 'bob', password: 'bob123', chatNames: { 'c-alice-bob': 'Alice', 'g-team': 'Team' } }),
  ];
  after(async () => {
    for (const user of users) await user.app?.close();
    await dev.dev?.stop();
  });

  test(`every line typed reaches the service and every member's store once (seed ${SEED}, ${SECONDS} s)`, async () => {
    console.log(`[delivery soak] seed ${SEED}, ${SECONDS} s: KELO_SOAK_SEED=${SEED} KELO_SOAK_SECONDS=${SECONDS} replays it`);
    mkdirSync(shots, { recursive: true });
    await dev.start();
    for (const user of users) await user.start();

    soak.t0 = Date.now();
    const until = soak.t0 + SECONDS * 1000;
    await Promise.all([dev.run(serviceSchedule(SEED, SECONDS * 1000), soak.t0), ...users.map((user) => user.run(until))]);

    // Calm: every program brings in and sends out what is left, with its own passes.
    let world;
    let unsettled;
    await waitFor(
      async () => {
        const stores = {};
        for (const user of users) {
          await user.app.invoke('sync_all', {});
          stores[user.id] = await user.stored();
        }
        const held = {};
        for (const chat of CHATS) held[chat] = await dev.messages(chat);
        world = { service: held, stores, log: readRequestLog(dev.requestLog) };
        return deliveryAccount(soak, world).faults.length === 0;
      },
      { timeout: SETTLE_MS, interval: 2000, what: 'the stores to settle' },
    ).catch((error) => {
      unsettled = error;
    });
    assert.ok(world, `nothing could be read at the end: ${unsettled?.message}`);
    for (const user of users) await shot(user.app, `delivery-soak-${user.name}.png`);

    const { figures, windowDuplicates, faults } = deliveryAccount(soak, world);
    console.log(`[delivery soak] seed ${SEED}: ${JSON.stringify(figures)}`);
    for (const { text: line, sender, window, how } of windowDuplicates) {
      console.log(`[delivery soak] a second copy of "${line}" from ${sender}, in the ${window}'s window: ${how}`);
    }
    for (const alert of soak.alerts) console.log(`[delivery soak] alert ${alert}`);
    assert.ok(figures.typed > 0, 'lines were typed');
    assert.equal(faults.length, 0, `seed ${SEED} (request log ${dev.requestLog}):\n${faults.join('\n')}`);
  });
});
