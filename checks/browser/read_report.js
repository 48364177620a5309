#!/usr/bin/env node
// Opens a report page in headless Chromium through the DevTools protocol over a pipe, waits for
// the page and its pictures to load, prints what the page holds as lines of text and writes a
// screenshot of its first screen:
//   image <loaded 0|1> <natural width> <natural height> <src>
//   chapter <anchor name> <tables before the next anchor>
//   hostile <script elements> <on... attributes> <b elements reading "Bold"> <img elements with src "x">
//   shown <times the text "onerror=alert" appears in the page's text>
//   title <document title>
// Usage: read_report.js PAGE SCREENSHOT.png   (CHROMIUM overrides the browser command)
'use strict';
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { launch } = require('./chromium_pipe');

const [page, screenshot] = process.argv.slice(2);
if (!page || !screenshot) {
  process.stderr.write('usage: read_report.js PAGE SCREENSHOT.png\n');
  process.exit(2);
}

const { send, next, done, fail } = launch({
  args: ['--hide-scrollbars', '--window-size=1024,768'], limitMs: 90000, lateText: 'no answer from chromium',
});

// Runs in the page: facts about the pictures, the chapters and any element the log's texts made.
const facts = `(() => {
  const lines = [];
  for (const img of document.images)
    lines.push(['image', img.complete && img.naturalWidth > 0 ? 1 : 0, img.naturalWidth, img.naturalHeight,
                img.getAttribute('src')].join(' '));
  let anchor = null, tables = 0;
  for (const el of document.querySelectorAll('a[name], table')) {
    if (el.tagName === 'A') {
      if (anchor !== null) lines.push('chapter ' + anchor + ' ' + tables);
      anchor = el.getAttribute('name'); tables = 0;
    } else if (anchor !== null) ++tables;
  }
  if (anchor !== null) lines.push('chapter ' + anchor + ' ' + tables);
  let handlers = 0;
  for (const el of document.querySelectorAll('*'))
    for (const a of el.attributes) if (a.name.startsWith('on')) ++handlers;
  const injected = [...document.querySelectorAll('img')].filter((i) => (i.getAttribute('src') || '') === 'x').length;
  const bold = [...document.querySelectorAll('b')].filter((b) => b.textContent === 'Bold').length;
  lines.push(['hostile', document.scripts.length, handlers, bold, injected].join(' '));
  lines.push('shown ' + (document.body.textContent.split('onerror=alert').length - 1));
  lines.push('title ' + document.title);
  return lines.join('\\n');
})()`;

(async () => {
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  await send('Page.enable', {}, sessionId);
  const loaded = next('Page.loadEventFired');
  const nav = await send('Page.navigate', { url: pathToFileURL(path.resolve(page)).href }, sessionId);
  if (nav.errorText) throw new Error(`cannot open ${page}: ${nav.errorText}`);
  await loaded;
  const { result, exceptionDetails } = await send('Runtime.evaluate', { expression: facts, returnByValue: true }, sessionId);
  if (exceptionDetails) throw new Error(`page script failed: ${exceptionDetails.text}`);
  const shot = await send('Page.captureScreenshot', { format: 'png' }, sessionId);
  fs.writeFileSync(screenshot, Buffer.from(shot.data, 'base64'));
  process.stdout.write(result.value + '\n');
  await send('Browser.close').catch(() => {});
  done();
})().catch(fail);
