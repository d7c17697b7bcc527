// Writes receipts made by four well-known ESC/POS encoders of different kinds
// (a command builder, a markup language, XML templates, a printer driver's
// command builder), and what their barcodes, QR codes and text must read back
// as:
//   node make_receipts.mjs OUTDIR
// OUTDIR/NAME.bin: the bytes of receipt NAME.
// OUTDIR/expect.txt: lines "NAME<TAB>KIND<TAB>VALUE", KIND a zxing-cpp format
// name (the value a symbol decodes to), "text" (a text the printer's log
// shows as printed), or "double-byte" (the double-byte set the printer is to
// hold for it, as --double-byte names it).
import fs from 'fs';
import path from 'path';
import { createRequire } from 'module';
import ReceiptPrinterEncoder from '@point-of-sale/receipt-printer-encoder';

const require = createRequire(import.meta.url);
const receiptline = require('receiptline');
const { EscPos } = require('@tillpos/xml-escpos-helper');
const escpos = require('escpos');
const { PNG } = require('pngjs');

const out = process.argv[2];
fs.mkdirSync(out, { recursive: true });
const expect = [];
const write = (name, bytes) => fs.writeFileSync(path.join(out, name + '.bin'), Buffer.from(bytes));
const encoder = (options = {}) => new ReceiptPrinterEncoder({ language: 'esc-pos', columns: 48, ...options });

// A test picture: black and white squares of 8 dots.
function picture(width, height) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const v = ((x >> 3) + (y >> 3)) & 1 ? 0 : 255;
      data.set([v, v, v, 255], (y * width + x) * 4);
    }
  }
  return { data, width, height };
}

// Text styles, sizes, fonts, justification, a table and a rule.
write('styles', encoder().initialize()
  .text('Plain ').bold(true).text('bold').bold(false).text(' ').italic(true).text('italic').italic(false)
  .text(' ').underline(true).text('underline').underline(false).text(' ').invert(true).text('invert').invert(false)
  .newline()
  .size(2, 2).line('Double').size(3, 1).line('Wide').size(1, 3).line('Tall').size(1, 1)
  .font('B').line('Font B line').font('A')
  .align('center').line('Centred').align('right').line('Right').align('left')
  .table([{ width: 30, align: 'left' }, { width: 17, align: 'right' }], [['Coffee', '3.50'], ['Croissant', '2.20']])
  .rule()
  .cut().encode());

// Code pages: every one the printer's font image carries.
const pages = [['cp437', 'Grüße ½ £'], ['cp850', 'Ærøskøbing Ç'], ['cp860', 'Não Ã'], ['cp863', 'Québec È'],
               ['cp865', 'Ørsted æøå']];
let e = encoder().initialize();
for (const [page, text] of pages) {
  e = e.codepage(page).line(text);
  expect.push(['codepages', 'text', text]);
}
write('codepages', e.cut().encode());

// Barcodes of every symbology the service object prints.
const barcodes = [['upca', '012345678905', 'UPCA'], ['upce', '01234565', 'UPCE'], ['ean8', '40123455', 'EAN8'],
                  ['ean13', '4902720005074', 'EAN13'], ['code39', 'ABC-123', 'Code39'], ['itf', '12345678', 'ITF'],
                  ['codabar', 'A40156B', 'Codabar'], ['code93', 'CODE93', 'Code93'], ['code128', 'Receipt-42', 'Code128']];
for (const [symbology, value, format] of barcodes) {
  write('barcode-' + symbology, encoder().initialize().align('center')
    .barcode(value, symbology, { height: 60, width: 2, text: true }).newline().cut().encode());
  expect.push(['barcode-' + symbology, format, format === 'Codabar' ? value.slice(1, -1) : value]);
}

// A QR code and a PDF417 symbol.
write('qrcode', encoder().initialize().align('center').qrcode('https://example.com/r/4711', { model: 2, size: 6, errorlevel: 'm' })
  .newline().cut().encode());
expect.push(['qrcode', 'QRCode', 'https://example.com/r/4711']);
write('pdf417', encoder().initialize().pdf417('Receipt 4711 total 5.70', { width: 3, height: 3, columns: 4 })
  .newline().cut().encode());
expect.push(['pdf417', 'PDF417', 'Receipt 4711 total 5.70']);

// Pictures as raster images (GS v 0) and as column bit images (ESC *).
write('raster-image', encoder({ imageMode: 'raster' }).initialize().align('center')
  .image(picture(96, 48), 96, 48, 'threshold').newline().cut().encode());
write('column-image', encoder({ imageMode: 'column' }).initialize()
  .image(picture(96, 48), 96, 48, 'threshold').newline().cut().encode());

// A receipt of the other encoder: its text styles, a picture, barcodes and a
// QR code (which it draws as graphics), cut at the end.
const png = new PNG({ width: 64, height: 32 });
const pic = picture(64, 32);
png.data = Buffer.from(pic.data);
const doc = [
  '{image:' + PNG.sync.write(png).toString('base64') + '}',
  '^^^Corner Shop^^^',
  '| Coffee | 3.50 |',
  '| Croissant | 2.20 |',
  '-',
  '_Total_ | "5.70" |',
  '`Thank you`',
  '{code:4902720005074; option:ean,hri}',
  '{code:Receipt-42; option:code128,2,72,hri}',
  '{code:https://example.com/r/4711; option:qrcode,5,m}',
].join('\n');
write('receiptline', Buffer.from(receiptline.transform(doc, { command: 'escpos', cpl: 48, encoding: 'cp437',
  cutting: true, spacing: true }), 'binary'));
expect.push(['receiptline', 'EAN13', '4902720005074'], ['receiptline', 'Code128', 'Receipt-42'],
            ['receiptline', 'QRCode', 'https://example.com/r/4711'], ['receiptline', 'text', 'Croissant']);

// Code pages beyond the printer's six, by the encoder's own choice of table
// numbers, and its automatic choice for a line of three scripts.
const tables = [['windows1252', 'Grüße, Œuvre 5,00 €'], ['cp858', 'Prix 5,00 €'], ['cp866', 'Привет, мир'],
                ['cp852', 'Łódź, Příliš'], ['iso8859-7', 'Καλημέρα'], ['cp857', 'İstanbul Şişli'],
                ['windows1251', 'Съешь же ещё'], ['windows1253', 'Ώρα'], ['windows1254', 'Ağaç Şişe'],
                ['windows1257', 'Ąžuolas ėglė'], ['cp737', 'Ελλάδα'], ['windows1250', 'Čeština Ďábel'],
                ['iso8859-15', 'Œuvre € Šž'], ['cp855', 'Ђурђевдан'], ['cp1125', 'Їжак ґанок']];
e = encoder().initialize();
for (const [page, text] of tables) {
  e = e.codepage(page).line(text);
  expect.push(['codepages-generic', 'text', text]);
}
e = e.codepage('auto').line('Ελληνικά Русский Türkçe');
write('codepages-generic', e.cut().encode());
expect.push(['codepages-generic', 'text', 'Ελληνικά'], ['codepages-generic', 'text', 'Русский'],
            ['codepages-generic', 'text', 'Türkçe']);

// The markup encoder's code pages: one table after another for the characters
// of a line, and the double-byte sets (Big5 is what the printer must be set
// to hold: nothing in the bytes tells it from GB18030).
const line = (name, doc, encoding, texts, set) => {
  write(name, Buffer.from(receiptline.transform(doc, { command: 'escpos', cpl: 48, encoding, cutting: true }), 'binary'));
  for (const text of texts) expect.push([name, 'text', text]);
  if (set) expect.push([name, 'double-byte', set]);
};
line('receiptline-multilingual', 'Grüße Ünïcödé\n| Кофе | 3.50 |\n{code:4902720005074; option:ean,hri}', 'multilingual',
     ['Grüße', 'Кофе']);
expect.push(['receiptline-multilingual', 'EAN13', '4902720005074']);
line('receiptline-gb18030', '收据 合计 5.70\n^中文^', 'gb18030', ['收据', '中文']);
line('receiptline-shiftjis', '領収書 合計 ｶﾀｶﾅ\n^日本語^', 'shiftjis', ['領収書', 'ｶﾀｶﾅ', '日本語']);
line('receiptline-ksc5601', '영수증 합계\n^한국어^', 'ksc5601', ['영수증', '한국어']);
line('receiptline-big5', '收據 合計\n^繁體^', 'big5', ['收據', '繁體'], 'big5');

// The XML templates: text as UTF-8, styles, a picture, barcodes (each with
// its left spacing, GS x) and a QR code.
const logo = new PNG({ width: 64, height: 32 });
logo.data = Buffer.from(picture(64, 32).data);
const template = `<?xml version="1.0" encoding="UTF-8"?>
<document>
  <print-mode mode="default">
    <align mode="center"><bold><text-line size="1:1">{{title}}</text-line></bold></align>
    <text-line>Grüße aus Köln: 5,00 €</text-line>
    <underline><text-line>Underlined</text-line></underline>
    <white-mode><text-line>Reversed</text-line></white-mode>
    <small><text-line>Small text</text-line></small>
    <align mode="center"><image density="d24">{{image}}</image></align>
    <barcode system="EAN_13" width="DOT_250">4902720005074</barcode>
    <barcode system="CODE_128" width="DOT_250">{B4711-ABC</barcode>
    <qrcode ecl="M">https://example.com/r/4711</qrcode>
  </print-mode>
  <line-feed />
  <paper-cut />
</document>`;
write('xml-template', EscPos.getBufferFromTemplate(template, { title: 'Corner Shop',
  image: PNG.sync.write(logo).toString('base64') }));
expect.push(['xml-template', 'text', 'Grüße aus Köln: 5,00 €'], ['xml-template', 'EAN13', '4902720005074'],
            ['xml-template', 'Code128', '4711-ABC'], ['xml-template', 'QRCode', 'https://example.com/r/4711']);

// A printer driver's command builder: italic as bare ESC 4 / ESC 5, its QR
// code by GS Z / ESC Z. Its bytes go to a device that keeps them.
const sent = [];
const device = { write: (data, done) => { sent.push(Buffer.from(data)); if (done) done(); },
                 open: (done) => done && done(), close: (done) => done && done() };
new escpos.Printer(device, { encoding: 'ascii' }).hardware('init').align('ct').style('b').text('Corner Shop')
  .style('i').text('in italic').style('normal').text('upright again')
  .barcode('490272000507', 'EAN13', { width: 2, height: 60 })
  .qrcode('https://example.com/r/4711').cut().flush();
write('escpos', Buffer.concat(sent));
expect.push(['escpos', 'text', 'in italic'], ['escpos', 'text', 'upright again'], ['escpos', 'EAN13', '4902720005074'],
            ['escpos', 'QRCode', 'https://example.com/r/4711']);

fs.writeFileSync(path.join(out, 'expect.txt'), expect.map((row) => row.join('\t')).join('\n') + '\n');
