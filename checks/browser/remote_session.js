#!/usr/bin/env node
// Drives the remote web interface in headless Chromium through the DevTools protocol over a
// pipe, as a person would: logs on, requests a report of a profile, waits until its status is
// done, opens it, deletes it, changes the profile's description, logs off; then tries a wrong
// password and a user who is not the administrator. The pages need no script: the driver only
// fills fields and clicks. Prints one line per step:
//   logon <page url>             requested <rows>            status <text of the first row>
//   view <page url> <title>      deleted <rows>              saved <0|1>
//   loggedoff <page url>         reused <page url>           wrong <0|1 refused shown>
//   notadmin <0|1 refusal shown>
// Usage: remote_session.js BASE_URL ADMIN PASSWORD USER PASSWORD PROFILE_ITEM NEW_DESCRIPTION
'use strict';
const { launch } = require('./chromium_pipe');
const { remoteSteps, say } = require('./remote_steps');

const [base, admin, adminPassword, user, userPassword, item, description] = process.argv.slice(2);
if (!description) {
  process.stderr.write('usage: remote_session.js BASE ADMIN PASSWORD USER PASSWORD ITEM DESCRIPTION\n');
  process.exit(2);
}

const { send, next, done, fail } = launch({ args: [], limitMs: 240000, lateText: 'no answer in time' });

(async () => {
  const { evaluate, open, click, fill, logOn, rows, here, has, firstReportStatus } = await remoteSteps(send, next, base);

  await logOn(admin, adminPassword);
  say('logon', await here());
  const reports = await here();
  await click('a[href^="/request.htm"]');
  await evaluate(`document.getElementById('Item').value = ${JSON.stringify(item)}`);
  await click('#submit');
  say('requested', await rows());
  const status = await firstReportStatus(reports);
  say('status', status);
  await click('#reports a.view');
  say('view', await here(), await evaluate('document.title'));
  await open(reports);
  await click('#reports a.delete');
  say('deleted', await rows());

  await click('a[href^="/profiles.htm"]');
  await click(`#profiles a[href*="Item=${item}"]`);
  await fill({ LogDesc: description });
  await click('#save');
  say('saved', await has('#saved'));

  await click('#logoff');
  say('loggedoff', await here());
  await open(reports);
  say('reused', await here());

  await logOn(admin, adminPassword + 'x');
  say('wrong', await has('#refused'));
  await logOn(user, userPassword);
  const userReports = await here();
  await open(userReports.replace('/reports.htm', '/options.htm'));
  say('notadmin', await has('#notadmin'));

  await send('Browser.close').catch(() => {});
  done();
})().catch(fail);
