// Drives the real kelo program through WebKitWebDriver, for end-to-end tests and benchmarks.
// Each app gets its own configuration, data, cache and runtime folders and its own driver.
// The caller provides the display and the session bus (xvfb-run -a dbus-run-session).
//
//   const app = await startApp();                  // program running, page loaded
//   await app.execute('return document.title');   // synchronous script in the page
//   await app.invoke('kv_get', { key: 'token' });  // {ok, value} or {ok: false, error}
//   await waitFor(async () => (await app.stderr()).includes('db ok'));
//   await app.screenshot('/tmp/shot.png');
//   await app.close();
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { keepOutput } from './program-output.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');

// The program under test: KELO_BINARY, else the first build folder's program.
export const keloBinary =
  process.env.KELO_BINARY ?? join(repoRoot, 'build', 'src', 'host', 'kelo');

// The program that checks a store the program under test left behind: ctest names it
// (KELO_STORE_CHECK), a file run by hand takes the first build folder's.
const storeCheck = process.env.KELO_STORE_CHECK ?? join(repoRoot, 'build', 'tests', 'e2e', 'store_check');

// The files of the page compiled into the program under test (ctest names them, KELO_PAGE_FILES;
// a file run by hand takes the first build folder's).
export const pageFiles = process.env.KELO_PAGE_FILES ?? join(repoRoot, 'build', 'config', 'page');

// The service origin the program under test was built with: ctest hands it to every file
// (KELO_SERVICE_BASE); a file run by hand reads it from the first build folder's cache. Each
// build tree has a port of its own (scripts/configure), so runs of two trees never meet.
function builtServiceOrigin() {
  if (process.env.KELO_SERVICE_BASE) return process.env.KELO_SERVICE_BASE;
  const cache = join(repoRoot, 'build', 'CMakeCache.txt');
  const setting = existsSync(cache) && /^KELO_SERVICE_BASE:\w+=(.*)$/m.exec(readFileSync(cache, 'utf8'));
  if (!setting) throw new Error('KELO_SERVICE_BASE is not set and build/ is not configured');
  return setting[1];
}
export const serviceOrigin = builtServiceOrigin().replace(/\/+$/, '');
export const servicePort = Number(new URL(serviceOrigin).port);

export async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// Polls `condition` until it returns a truthy value, which is returned.
export async function waitFor(condition, { timeout = 30000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await new Promise((r) => setTimeout(r, interval));
  }
}

async function portOpen(port) {
  return new Promise((resolveOpen) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolveOpen(true);
    });
    socket.once('error', () => resolveOpen(false));
  });
}

// What the engine's integrity check says of a user's store in a makeHome() result ("ok" when
// sound), read without writing to it; only while no program has that store open.
export async function storeIntegrity(home, uid) {
  const store = join(home.appDir, `kelo-${uid}.db`);
  const { stdout } = await promisify(execFile)(storeCheck, [store, join(home.appDir, 'kelo.key')]);
  return stdout.trim();
}

// A fresh set of XDG folders; `configHome` may be given to reuse or prepare one.
export function makeHome(configHome) {
  const root = mkdtempSync(join(tmpdir(), 'kelo-e2e-'));
  const folders = {
    XDG_CONFIG_HOME: configHome ?? join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
  };
  for (const dir of Object.values(folders)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { root, ...folders, appDir: join(folders.XDG_CONFIG_HOME, 'pub.kelo.client') };
}

class WebDriverError extends Error {}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  if (!response.ok) {
    throw new WebDriverError(`${method} ${path}: ${json.value?.error} ${json.value?.message}`);
  }
  return json.value;
}

// Starts the program under a new WebKitWebDriver session and waits for its page to load.
// options.env adds environment variables; options.home is a makeHome() result to use.
export async function startApp(options = {}) {
  const home = options.home ?? makeHome();
  const port = await freePort();
  const env = {
    ...process.env,
    XDG_CONFIG_HOME: home.XDG_CONFIG_HOME,
    XDG_DATA_HOME: home.XDG_DATA_HOME,
    XDG_CACHE_HOME: home.XDG_CACHE_HOME,
    XDG_RUNTIME_DIR: home.XDG_RUNTIME_DIR,
    ...options.env,
  };
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const run = keepOutput(driver, home.root);
  const exited = new Promise((r) => driver.once('exit', (code, signal) => r({ code, signal })));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(() => portOpen(port), { timeout: 20000, what: 'WebKitWebDriver' });
  const session = await request(base, 'POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: options.binary ?? keloBinary, args: [] },
      },
    },
  });
  const app = new App(base, session.sessionId, driver, exited, home, run);
  await waitFor(
    async () => (await app.execute('return document.readyState')) === 'complete',
    { what: 'the page to load' },
  );
  return app;
}

export class App {
  constructor(base, sessionId, driver, exited, home, run) {
    this.base = base;
    this.sessionId = sessionId;
    this.driver = driver;
    this.exited = exited;
    this.home = home;
    this.run = run;
  }

  call(method, path, body) {
    return request(this.base, method, `/session/${this.sessionId}${path}`, body);
  }

  // Runs `script` (a function body) in the page; its return value comes back as JSON.
  execute(script, args = []) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  // Runs `script` with a completion callback as its last argument.
  executeAsync(script, args = []) {
    return this.call('POST', '/execute/async', { script, args });
  }

  // Calls a command through window.keloHost and reports how it settled.
  invoke(command, args) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.keloHost.invokeCommand(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value: value === undefined ? '<undefined>' : value }),
         (error) => done({ ok: false, error }));`,
      [command, args],
    );
  }

  // Clicks the first element matching a CSS selector, as a user's mouse would.
  async click(selector) {
    const found = await this.call('POST', '/element', { using: 'css selector', value: selector });
    const id = Object.values(found)[0];
    await this.call('POST', `/element/${id}/click`, {});
  }

  title() {
    return this.call('GET', '/title');
  }

  windowRect() {
    return this.call('GET', '/window/rect');
  }

  async screenshot(path) {
    const png = Buffer.from(await this.call('GET', '/screenshot'), 'base64');
    writeFileSync(path, png);
    return path;
  }

  // Everything the driver and the program wrote to standard output and error so far.
  stderr() {
    return this.run.text;
  }

  file(name) {
    return readFileSync(join(this.home.appDir, name), 'utf8');
  }

  // The process ids of the driver's children: the program, while it runs.
  programPids() {
    const pid = this.driver.pid;
    return readdirSync(`/proc/${pid}/task`).flatMap((tid) =>
      readFileSync(`/proc/${pid}/task/${tid}/children`, 'utf8').split(' ').filter(Boolean).map(Number),
    );
  }

  // The number of the program's threads, as the system counts them.
  threads() {
    const [pid, ...others] = this.programPids();
    if (pid === undefined || others.length > 0) throw new Error('the program is not the driver\'s one child');
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/^Threads:\s+(\d+)$/m.exec(status)[1]);
  }

  // Kills the program (the driver's child) with SIGKILL, which gives it no chance to tidy up;
  // answers how many processes were killed. close() still ends the driver.
  kill() {
    const children = this.programPids();
    for (const child of children) process.kill(child, 'SIGKILL');
    if (children.length > 0) this.run.endedOnPurpose = true;
    return children.length;
  }

  // Ends the session (the program quits with its window) and the driver.
  async close() {
    try {
      await request(this.base, 'DELETE', `/session/${this.sessionId}`);
    } catch {
      // The program may already be gone; the driver is stopped below either way.
    }
    this.driver.kill('SIGTERM');
    await this.exited;
  }
}

// One call to the dev service at the program's service origin (its REST interface or its test
// controls), with an optional JSON body and bearer token; resolves to the answer's JSON.
export async function callService(method, path, body, token) {
  const headers = {};
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(serviceOrigin + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return res.json();
}

// Holds the next request of that method and path at the dev service until the test releases
// it (devservice/routes/hold.js).
export const holdNext = (method, path) => callService('POST', '/__test/hold', { method, path });

// Waits until `count` requests are held at the dev service. The page's 30-second cycle may be
// the pass that meets a hold, hence the longer wait.
export const waitUntilHeld = (count, what) =>
  waitFor(async () => (await callService('GET', '/__test/held')).held.length === count, { timeout: 60000, what });

// Starts devservice/server.js on a free port of 127.0.0.1; resolves to { port, url, stop, kill }.
// Its world lives in memory unless options.args asks otherwise (['--state-file', path]).
// stop() ends it with SIGTERM, once its world is written; kill() with SIGKILL, at once.
export async function startDevService(options = {}) {
  const port = options.port ?? (await freePort());
  const args = [join(repoRoot, 'devservice', 'server.js'), String(port), ...(options.args ?? [])];
  const service = spawn('node', args, {
    env: { ...process.env, PORT: String(port), ...options.env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  service.stdout.on('data', (chunk) => (output += chunk));
  service.stderr.on('data', (chunk) => (output += chunk));
  let running = true;
  const exited = new Promise((r) => service.once('exit', () => r((running = false))));
  // Wait for this service's own line: with a fixed port, another program already listening on
  // it would otherwise answer in its place.
  await waitFor(
    () => {
      if (output.includes('listening on')) return true;
      if (!running) throw new Error(`the dev service on port ${port} did not start:\n${output}`);
      return false;
    },
    { timeout: 20000, what: 'the dev service' },
  );
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    output: () => output,
    stop: async () => {
      service.kill('SIGTERM');
      await exited;
    },
    kill: async () => {
      service.kill('SIGKILL');
      await exited;
    },
  };
}

// Starts a stand-in of the desktop's location service (location_service.py) on a system bus of
// its own, for the page's geolocation: `position` ([latitude, longitude]) is the place it
// reports, or with `refuse` it refuses every client. Resolves to { env, calls, stop }: `env`
// points a program started with it at that bus, `calls()` lists what the service was asked.
export async function startLocationService({ position, refuse = false }) {
  const dir = mkdtempSync(join(tmpdir(), 'kelo-location-'));
  const socket = join(dir, 'system_bus_socket');
  const address = `unix:path=${socket}`;
  const config = join(dir, 'bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
      "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
    <busconfig>
      <type>system</type>
      <listen>${address}</listen>
      <auth>EXTERNAL</auth>
      <policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/></policy>
    </busconfig>`,
  );
  const started = [];
  const start = (command, args) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const run = { child, output: '', exited: new Promise((r) => child.once('exit', r)) };
    child.stdout.on('data', (chunk) => (run.output += chunk));
    child.stderr.on('data', (chunk) => (run.output += chunk));
    started.push(run);
    return run;
  };
  const stop = async () => {
    for (const run of started.reverse()) {
      run.child.kill('SIGTERM');
      await run.exited;
    }
  };
  try {
    start('dbus-daemon', ['--config-file', config, '--nofork', '--nopidfile']);
    await waitFor(() => existsSync(socket), { timeout: 10000, what: 'the private system bus' });
    const place = refuse ? ['refuse'] : position.map(String);
    const service = start('/usr/bin/python3', [join(here, 'location_service.py'), address, ...place]);
    await waitFor(() => service.output.includes('ready'), { timeout: 20000, what: 'the location service' });
    return {
      env: { DBUS_SYSTEM_BUS_ADDRESS: address },
      calls: () => service.output.split('\n').filter((line) => line.startsWith('{')).map((line) => JSON.parse(line)),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
