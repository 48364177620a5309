// What a person does on the remote web interface, for the browser checks: open a page, fill
// fields, click and wait for the next page, log on; and what the page shows.
'use strict';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const say = (...words) => process.stdout.write(words.join(' ') + '\n');

// The steps on a new page of the browser behind a DevTools `send`/`next` pair (chromium_pipe.js).
async function remoteSteps(send, next, base) {
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId: session } = await send('Target.attachToTarget', { targetId, flatten: true });
  await send('Page.enable', {}, session);
  async function evaluate(expression) {
    const { result, exceptionDetails } = await send('Runtime.evaluate', { expression, returnByValue: true }, session);
    if (exceptionDetails) throw new Error(`page script failed: ${exceptionDetails.text} in ${expression}`);
    return result.value;
  }
  async function open(url) {
    const loaded = next('Page.loadEventFired');
    const nav = await send('Page.navigate', { url }, session);
    if (nav.errorText) throw new Error(`cannot open ${url}: ${nav.errorText}`);
    await loaded;
  }
  // Clicks an element (a link or a submit button) and waits for the page it leads to.
  async function click(selector) {
    const loaded = next('Page.loadEventFired');
    const found = await evaluate(`(() => { const e = document.querySelector(${JSON.stringify(selector)});
      if (!e) return false; e.click(); return true; })()`);
    if (!found) throw new Error(`no ${selector} on ${await evaluate('location.href')}:\n${await evaluate('document.body.innerHTML')}`);
    await loaded;
  }
  async function fill(values) {
    for (const [id, value] of Object.entries(values))
      await evaluate(`document.getElementById(${JSON.stringify(id)}).value = ${JSON.stringify(value)}`);
  }
  async function logOn(name, password) {
    await open(base + '/');
    await fill({ Username: name, Password: password });
    await click('#logon');
  }
  const rows = () => evaluate(`document.querySelectorAll('#reports tr').length - 1`);
  const here = () => evaluate('location.href');
  const has = async (selector) => ((await evaluate(`!!document.querySelector(${JSON.stringify(selector)})`)) ? 1 : 0);
  // Reloads the report list at `reports` until its first report is done (three minutes at most);
  // the first report's status text.
  async function firstReportStatus(reports) {
    let status = '';
    for (let i = 0; i < 180 && !status.startsWith('Done'); ++i) {
      await open(reports);
      status = ((await evaluate(`(document.querySelector('#reports .status') || {}).textContent || ''`)) || '').trim();
      if (!status.startsWith('Done')) await sleep(1000);
    }
    return status;
  }
  return { evaluate, open, click, fill, logOn, rows, here, has, firstReportStatus };
}

module.exports = { remoteSteps, say };
