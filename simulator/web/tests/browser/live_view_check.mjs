// Drives a headless Chromium against the live view of a running virtual
// printer, and prints two receipts through the printer's TCP port while the
// page is open:
//   node live_view_check.mjs --page URL --printer HOST:PORT --receipts DIR
//        --log FILE --chromium PATH --profile DIR
// (DIR: the printer's --render folder; FILE: its --log; PATH: the Chromium
// to drive, empty for the one Playwright installs of its own; --profile: a
// new empty folder for the browser's user data). It checks that both receipts
// come onto the page without a reload, newest first, each with exactly the
// lines of the printer's log that are its own (unknown commands marked, the
// printed "<script>" shown as text and never run), and that each receipt's
// PNG link serves the file the printer wrote into DIR. Exit code 0 when all
// holds; otherwise what failed is on standard error.
import fs from 'fs';
import net from 'net';
import path from 'path';
import { chromium } from 'playwright-core';

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['page', 'printer', 'receipts', 'log', 'profile']) {
  if (!options[name]) {
    console.error(`live_view_check: --${name} is missing`);
    process.exit(2);
  }
}

const failures = [];
const check = (holds, what, detail = '') => {
  if (!holds) failures.push(what);
  console.log(`${holds ? 'ok  ' : 'FAIL'} ${what}${holds || !detail ? '' : '\n  ' + detail}`);
};

const ESC = 0x1b, GS = 0x1d;
const bytes = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : Buffer.from(p))));
const printed = '<script>window.injected = 1</script><img src=x onerror="window.injected = 2">';
const receipts = [
  bytes([ESC, 0x40], 'First receipt\n', [ESC, 0x01], [GS, 0x56, 66, 0]),
  bytes([ESC, 0x40], 'Second receipt\n', printed + '\n', [GS, 0x56, 66, 0]),
];

// One connection a receipt, as a program prints on a network printer.
const [host, port] = [options.printer.slice(0, options.printer.lastIndexOf(':')),
                      Number(options.printer.slice(options.printer.lastIndexOf(':') + 1))];
const print = (data) => new Promise((resolve, reject) => {
  const socket = net.connect(port, host, () => socket.end(data));
  socket.on('error', reject);
  socket.on('close', resolve);
});

// The printer's log file, once it holds `text`.
const logHolding = async (text) => {
  for (let i = 0; i < 300; ++i) {
    const log = fs.readFileSync(options.log, 'utf8');
    if (log.includes(text)) return log.split('\n').filter((line) => line !== '');
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the printer's log never said "${text}"`);
};

const context = await chromium.launchPersistentContext(options.profile, {
  executablePath: options.chromium || undefined,
  headless: true,
  // Playwright passes --no-sandbox itself when the sandbox is off: only as
  // root, where Chromium's sandbox cannot start.
  chromiumSandbox: process.getuid() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
  acceptDownloads: true,
  timeout: 60000,
});
try {
  const page = context.pages()[0] ?? await context.newPage();
  page.setDefaultTimeout(30000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  let loads = 0;
  page.on('load', () => ++loads);

  await page.goto(options.page);
  await page.locator('#state', { hasText: 'live' }).waitFor();
  check(await page.locator('#empty').isVisible(), 'before anything is printed the page says so');
  await page.evaluate(() => { window.sameDocument = true; });

  const articles = () => page.locator('article.receipt');
  for (let n = 1; n <= receipts.length; ++n) {
    await print(receipts[n - 1]);
    await page.waitForFunction((count) => document.querySelectorAll('article.receipt').length === count, n);
    check(await articles().first().getAttribute('data-number') === String(n), `receipt ${n} comes in at the top`);
  }
  check(loads === 1 && await page.evaluate(() => window.sameDocument === true), 'the page was never reloaded');
  check(!(await page.locator('#empty').isVisible()), 'the empty note is gone');
  const order = await articles().evaluateAll((list) => list.map((a) => a.dataset.number));
  check(JSON.stringify(order) === '["2","1"]', `newest first (${order})`);

  // Each receipt's log is its own part of the printer's log, line for line.
  const log = await logHolding('receipt-0002.png written');
  const shown = await articles().evaluateAll((list) => list.map((a) => [...a.querySelectorAll('ol.log li')].map((li) => {
    const flag = li.querySelector('.flag');  // "unknown" or "not drawn", then a space, then the line
    return { text: flag ? li.textContent.slice(flag.textContent.length + 1) : li.textContent, mark: li.className };
  })));
  const [second, first] = shown;
  const firstLines = first.map((l) => l.text), secondLines = second.map((l) => l.text);
  check(JSON.stringify(firstLines.concat(secondLines)) === JSON.stringify(log),
        'the two receipts\' lines are the printer\'s log, in order and split between them',
        `page: ${JSON.stringify(firstLines.concat(secondLines))}\n  log:  ${JSON.stringify(log)}`);
  check(firstLines.some((l) => l === 'text "First receipt"') && firstLines.at(-1).includes('receipt-0001.png written'),
        'the first receipt has its text and ends with its report');
  check(secondLines.includes(`text "${printed.replaceAll('"', '\\"')}"`), 'the printed markup is shown as text');
  check(first.some((l) => l.mark === 'unknown' && l.text === 'ESC 0x01 (unknown command)') &&
        first.filter((l) => l.mark !== '').length === 1, 'the unknown command, and only it, is marked');
  check(await page.evaluate(() => window.injected === undefined &&
                            document.querySelectorAll('#receipts script, ol.log img').length === 0),
        'nothing the receipt printed runs or becomes an element');

  // Pictures: shown, and the link downloads the file the printer wrote.
  for (let n = 1; n <= receipts.length; ++n) {
    const article = page.locator(`#receipt-${n}`);
    // Once the browser has loaded and decoded it (0: it cannot).
    const width = await article.locator('img').evaluate((img) => img.decode().then(() => img.naturalWidth, () => 0));
    check(width === 640, `receipt ${n}'s picture is shown, 640 dots wide (${width})`);
    const [download] = await Promise.all([page.waitForEvent('download'), article.locator('a.download').click()]);
    const name = download.suggestedFilename();
    const file = path.join(options.receipts, name);
    check(name === `receipt-000${n}.png` && fs.existsSync(file), `receipt ${n} downloads as ${name}`);
    const got = fs.readFileSync(await download.path());
    check(fs.existsSync(file) && got.equals(fs.readFileSync(file)),
          `receipt ${n}'s download is the file in the printer's folder, byte for byte (${got.length} bytes)`);
  }
  check(errors.length === 0, 'no script or console error', errors.join('\n  '));
} finally {
  await context.close();
}
if (failures.length) {
  console.error(`live_view_check: ${failures.length} failed:\n  ${failures.join('\n  ')}`);
  process.exit(1);
}
