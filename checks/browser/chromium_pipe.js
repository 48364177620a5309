// Headless Chromium driven through the DevTools protocol over a pipe, for the browser checks:
// a throw-away profile, commands and events, and one way out that always removes the browser
// and its profile.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// Starts the browser (CHROMIUM overrides the command) with `args` beside the usual ones; ends
// the process with a failure when no end comes within `limitMs`.
function launch({ args = [], limitMs, lateText }) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-chromium-'));
  // --no-sandbox: the tests run as root in CI, where Chromium's sandbox refuses to start.
  const browser = spawn(process.env.CHROMIUM || 'chromium', [
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
    '--disable-extensions', ...args, '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true });
  let browserLog = '';
  browser.stderr.on('data', (d) => { browserLog += d; });

  let finished = false;
  function finish(code, message) {
    if (finished) return;
    finished = true;
    if (message) process.stderr.write(message + '\n');
    // The browser leads a process group of its own: its helpers go with it, so none of them
    // writes into the profile once it is removed.
    const removeProfile = () => {
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
      process.exit(code);
    };
    if (browser.exitCode !== null || browser.signalCode !== null) return removeProfile();
    browser.removeAllListeners('exit');
    browser.on('exit', removeProfile);
    try { process.kill(-browser.pid, 'SIGKILL'); } catch (e) { removeProfile(); }
  }
  browser.on('exit', (code) => finish(1, `chromium ended early (${code}):\n${browserLog}`));
  const timer = setTimeout(() => finish(1, `${lateText}:\n${browserLog}`), limitMs);

  // Messages are JSON texts ended by a NUL byte, both ways.
  const toBrowser = browser.stdio[3], fromBrowser = browser.stdio[4];
  let nextId = 1, pending = new Map(), waiters = [], buffered = '';
  fromBrowser.on('data', (chunk) => {
    buffered += chunk.toString('utf8');
    let end;
    while ((end = buffered.indexOf('\0')) >= 0) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      if (message.id && pending.has(message.id)) {
        const { resolve, reject, method } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      } else if (message.method) {
        waiters = waiters.filter((w) => !(w.method === message.method && (w.resolve(message.params), true)));
      }
    }
  });
  function send(method, params = {}, sessionId) {
    const id = nextId++;
    toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject, method }));
  }
  function next(method) { return new Promise((resolve) => waiters.push({ method, resolve })); }
  // The run succeeded: the browser's end is expected now.
  function done() {
    clearTimeout(timer);
    browser.removeAllListeners('exit');
    finish(0);
  }
  function fail(e) { finish(1, `${e.message}\n${browserLog}`); }
  return { send, next, done, fail };
}

module.exports = { launch };
