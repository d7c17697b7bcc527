// Writes receipts made by two well-known ESC/POS encoders, and what their
// barcodes, QR codes and text must read back as:
//   node make_receipts.mjs OUTDIR
// OUTDIR/NAME.bin: the bytes of receipt NAME.
// OUTDIR/expect.txt: lines "NAME<TAB>KIND<TAB>VALUE", KIND a zxing-cpp format
// name (the value a symbol decodes to) or "text" (a line the printer's log
// shows as printed text).
import fs from 'fs';
import path from 'path';
import { createRequire } from 'module';
import ReceiptPrinterEncoder from '@point-of-sale/receipt-printer-encoder';

const require = createRequire(import.meta.url);
const receiptline = require('receiptline');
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

fs.writeFileSync(path.join(out, 'expect.txt'), expect.map((row) => row.join('\t')).join('\n') + '\n');
