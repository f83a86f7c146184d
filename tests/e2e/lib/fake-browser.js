'use strict';
// A default browser for http and https, declared in a test's own XDG folders, whose only act is
// to write down the address it was given; answers the file it writes to.

const fs = require('node:fs');
const path = require('node:path');

function installFakeBrowser(testEnv) {
  const bin = path.join(testEnv.root, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const record = path.join(testEnv.root, 'opened-links.txt');
  const script = path.join(bin, 'record-link');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const apps = path.join(testEnv.env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(path.join(apps, 'fake-browser.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Fake Browser', `Exec=${script} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', 'NoDisplay=true', '',
  ].join('\n'));
  fs.writeFileSync(path.join(testEnv.env.XDG_CONFIG_HOME, 'mimeapps.list'), [
    '[Default Applications]', 'x-scheme-handler/https=fake-browser.desktop',
    'x-scheme-handler/http=fake-browser.desktop', '',
  ].join('\n'));
  return record;
}

module.exports = { installFakeBrowser };
