#!/usr/bin/env node
// Walks every page of the remote web interface that a person can reach, in headless Chromium:
// as the administrator the report list, the request form, the profile list, a profile (saved
// unchanged), the options (saved unchanged), the proxy options reached from them (saved) and a
// text report requested and opened; then as a user who is not the administrator the pages open
// to users, a request, and each administrator page refused. Prints one line per step:
//   page <name> <ok | problems>      location <type> <text>      profilesaved <0|1>
//   optionssaved <0|1>               proxyoptionssaved <0|1>
//   requested <rows>                 status <text of the first row>
//   view <page url>                  choices <profiles offered>  userrequested <rows>
//   refused <page> <0|1>             loggedoff <page url>
// Usage: remote_pages.js BASE_URL ADMIN PASSWORD USER PASSWORD PROFILE_ITEM
'use strict';
const { launch } = require('./chromium_pipe');
const { remoteSteps, say } = require('./remote_steps');

const [base, admin, adminPassword, user, userPassword, item] = process.argv.slice(2);
if (!item) {
  process.stderr.write('usage: remote_pages.js BASE ADMIN PASSWORD USER PASSWORD ITEM\n');
  process.exit(2);
}

const { send, next, done, fail } = launch({ args: [], limitMs: 240000, lateText: 'no answer in time' });

(async () => {
  const { evaluate, open, click, fill, logOn, rows, here, has, firstReportStatus } = await remoteSteps(send, next, base);
  // What is wrong with the page shown: not one of the interface's pages, or an error on it.
  const check = async (name, expected = []) => {
    const problems = await evaluate(`(() => {
      const found = [];
      if (!document.title.startsWith('Zovevevuv Remote Reports')) found.push('title:' + document.title);
      for (const e of document.querySelectorAll('.error'))
        if (!${JSON.stringify(expected)}.includes(e.id)) found.push('error:' + e.id + ':' + e.textContent.trim());
      return found.join(',');
    })()`);
    say('page', name, problems || 'ok');
  };

  await logOn(admin, adminPassword);
  await check('reports');
  const reports = await here();
  await click('a[href^="/request.htm"]');
  await check('request');
  await click('a[href^="/profiles.htm"]');
  await check('profiles');
  await click(`#profiles a[href*="Item=${item}"]`);
  await check('profile');
  say('location', await evaluate(`document.getElementById('LogURLType').value`),
      await evaluate(`document.getElementById('LogURL').value`));
  await click('#save');
  await check('saveprofile');
  say('profilesaved', await has('#saved'));
  await click('a[href^="/options.htm"]');
  await check('options');
  await click('#save');
  await check('saveoptions');
  say('optionssaved', await has('#saved'));
  await click('a[href^="/options.htm"]');
  await click('#proxyoptions');
  await check('proxyoptions');
  await click('#save');
  await check('saveproxyoptions');
  say('proxyoptionssaved', await has('#saved'));

  // The saved profile still reports, here as plain text.
  await click('a[href^="/request.htm"]');
  await fill({ Item: item, Format: '4' });
  await click('#submit');
  await check('submit');
  say('requested', await rows());
  const status = await firstReportStatus(reports);
  say('status', status);
  await click('#reports a.view');
  say('view', await here());
  await open(reports);
  await click('#logoff');

  await logOn(user, userPassword);
  await check('userreports');
  const userReports = await here();
  const query = userReports.slice(userReports.indexOf('?'));
  await click('a[href^="/request.htm"]');
  await check('userrequest');
  say('choices', await evaluate(`document.querySelectorAll('#Item option').length`));
  await fill({ Item: item });
  await click('#submit');
  await check('usersubmit');
  say('userrequested', await rows());
  for (const page of ['profiles.htm', 'profile.htm', 'saveprofile.htm', 'options.htm', 'saveoptions.htm',
                      'proxyoptions.htm', 'saveproxyoptions.htm']) {
    await open(`${base}/${page}${query}&Item=${item}`);
    await check(page, ['notadmin']);
    say('refused', page, await has('#notadmin'));
  }
  await open(userReports);
  await click('#logoff');
  say('loggedoff', await here());

  await send('Browser.close').catch(() => {});
  done();
})().catch(fail);
