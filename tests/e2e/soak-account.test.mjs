// The delivery soak's account on small made-up runs: which second copies it excuses, and that
// it fails a lost line, a copy without excuse and a store that differs from the service.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { deliveryAccount } from './soak-account.mjs';

const POSTS = '/api/conversations/c/messages';
const line = { text: 'hello', sender: 'u-alice', chat: 'c', enters: [{ at: 1000, cleared: true }], givenBack: 0 };

// The log lines of one post of "hello" by Alice: received at `at`, then each [event, at, id].
function post(run, seq, at, ...then) {
  return [
    { event: 'received', run, seq, at, method: 'POST', target: POSTS, user: 'u-alice', content: 'hello' },
    ...then.map(([event, when, id]) => ({ event, run, seq, at: when, ...(id ? { id, status: 200 } : {}) })),
  ];
}

const copies = (...ids) => ({ c: ids.map((id) => ({ id, content: 'hello', sender_id: 'u-alice' })) });

const CASES = [
  {
    name: 'held once',
    log: post('r', 1, 1100, ['handled', 1101, 7], ['answered', 1102]),
    service: copies(7),
  },
  {
    name: 'the sender killed before the answer came, the row posted again after the restart',
    kills: [{ user: 'u-alice', at: 1200, restartedAt: 1500 }],
    log: [...post('r', 1, 1100, ['handled', 1250, 7], ['cut', 1250]), ...post('r', 2, 1600, ['handled', 1601, 8], ['answered', 1602])],
    service: copies(7, 8),
    excused: ['program'],
  },
  {
    name: 'a post read by the service a moment after its sender was killed',
    kills: [{ user: 'u-alice', at: 1100, restartedAt: 1500 }],
    log: [...post('r', 1, 1110, ['handled', 1111, 7], ['cut', 1111]), ...post('r', 2, 1600, ['handled', 1601, 8], ['answered', 1602])],
    service: copies(7, 8),
    excused: ['program'],
  },
  {
    name: 'the service killed after keeping the copy and before answering',
    serviceRuns: [{ startedAt: 0, killedAt: 1200 }, { startedAt: 1300 }],
    log: [...post('r1', 1, 1100, ['handled', 1101, 7]), ...post('r2', 1, 1400, ['handled', 1401, 8], ['answered', 1402])],
    service: copies(7, 8),
    excused: ['service'],
  },
  {
    name: 'answered long before the kill',
    kills: [{ user: 'u-alice', at: 9000, restartedAt: 9500 }],
    log: [...post('r', 1, 1100, ['handled', 1101, 7], ['answered', 1102]), ...post('r', 2, 9600, ['handled', 9601, 8], ['answered', 9602])],
    service: copies(7, 8),
    fault: /held 2 times \(ids 7, 8\)/,
  },
  {
    name: 'posted again without any kill',
    log: [...post('r', 1, 1100, ['handled', 1101, 7], ['cut', 1101]), ...post('r', 2, 1600, ['handled', 1601, 8], ['answered', 1602])],
    service: copies(7, 8),
    fault: /held 2 times/,
  },
  {
    name: 'a reply cut off long before the sender was killed',
    kills: [{ user: 'u-alice', at: 9000, restartedAt: 9500 }],
    log: [...post('r', 1, 1100, ['handled', 1101, 7], ['cut', 1101]), ...post('r', 2, 9600, ['handled', 9601, 8], ['answered', 9602])],
    service: copies(7, 8),
    fault: /held 2 times/,
  },
  {
    name: 'the sender killed a while after the answer, beyond any write of it',
    kills: [{ user: 'u-alice', at: 4200, restartedAt: 4500 }],
    log: [...post('r', 1, 1100, ['handled', 1101, 7], ['answered', 1102]), ...post('r', 2, 4600, ['handled', 4601, 8], ['answered', 4602])],
    service: copies(7, 8),
    fault: /held 2 times/,
  },
  {
    name: 'the sender killed while a body dripped in, long after the head of its answer',
    kills: [{ user: 'u-alice', at: 4200, restartedAt: 4500 }],
    log: [...post('r', 1, 1100, ['handled', 1101, 7], ['cut', 4210]), ...post('r', 2, 4600, ['handled', 4601, 8], ['answered', 4602])],
    service: copies(7, 8),
    fault: /held 2 times/,
  },
  {
    name: 'posted again before the killed sender was started again',
    kills: [{ user: 'u-alice', at: 1200, restartedAt: 1500 }],
    log: [...post('r', 1, 1100, ['handled', 1101, 7], ['answered', 1102]), ...post('r', 2, 1150, ['handled', 1151, 8], ['answered', 1152])],
    service: copies(7, 8),
    fault: /held 2 times/,
  },
  {
    name: 'the other member killed, not the sender',
    kills: [{ user: 'u-bob', at: 1103, restartedAt: 1500 }],
    log: [...post('r', 1, 1100, ['handled', 1101, 7], ['answered', 1102]), ...post('r', 2, 1600, ['handled', 1601, 8], ['answered', 1602])],
    service: copies(7, 8),
    fault: /held 2 times/,
  },
  {
    name: 'the service killed after keeping the copy and before logging it',
    serviceRuns: [{ startedAt: 0, killedAt: 1200 }, { startedAt: 1300 }],
    log: [...post('r1', 1, 1100), ...post('r2', 1, 1400, ['handled', 1401, 8], ['answered', 1402])],
    service: copies(7, 8),
    excused: ['service'],
  },
  {
    name: 'the service killed long after the head of its answer went out',
    serviceRuns: [{ startedAt: 0, killedAt: 5000 }, { startedAt: 5100 }],
    log: [...post('r1', 1, 1100, ['handled', 1101, 7]), ...post('r2', 1, 5200, ['handled', 5201, 8], ['answered', 5202])],
    service: copies(7, 8),
    fault: /held 2 times/,
  },
  {
    name: 'never posted',
    log: [],
    service: copies(),
    fault: /lost:\n"hello" from u-alice in c: Enter \+1\.00s\n {2}no request of it reached the service/,
  },
  {
    name: 'a store that lacks a copy and still queues the line',
    log: post('r', 1, 1100, ['handled', 1101, 7], ['answered', 1102]),
    service: copies(7),
    stores: { 'u-bob': { c: [{ id: -1, content: 'hello' }] } },
    fault: /u-bob's store of c:\n {2}still queued: "hello"\n {2}missing id 7 "hello"/,
  },
];

test('the soak account excuses only the copies of the window no program can close', () => {
  for (const { name, kills = [], serviceRuns, log, service, stores = {}, excused = [], fault } of CASES) {
    const runs = [...new Set(log.map((l) => l.run))];
    const soak = {
      t0: 0,
      typed: new Map([[line.text, line]]),
      kills,
      serviceRuns: serviceRuns ?? runs.map(() => ({ startedAt: 0 })),
      faults: [],
    };
    const started = runs.map((run) => ({ event: 'started', run, at: 0 }));
    const { windowDuplicates, faults } = deliveryAccount(soak, { service, stores, log: [...started, ...log] });
    assert.deepEqual(windowDuplicates.map((d) => d.window), excused, name);
    if (fault) {
      assert.equal(faults.length, 1, `${name}: ${faults.join('\n')}`);
      assert.match(faults[0], fault, name);
    } else {
      assert.deepEqual(faults, [], name);
    }
  }
});
