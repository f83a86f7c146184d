'use strict';
// Small media files made at test time, so that no binary fixture needs to be kept: a PDF page
// holding one red square, a tone as WAV, an H.264 clip encoded by GStreamer and plain pictures.

const { spawnSync } = require('node:child_process');
const zlib = require('node:zlib');

// A plain RGB picture, w x h, all of one colour.
function solidPng(w, h, rgb) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([Buffer.from(type, 'ascii'), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(w * 3).fill(Buffer.from(rgb))]);
  const raw = Buffer.concat(Array.from({ length: h }, () => row));
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// One A4-like page (500 x 800 points) with a red square of 400 points near its top.
function redSquarePdf() {
  const content = '1 0 0 rg 50 300 400 400 re f\n';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 800] /Contents 4 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
  ];
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  out += offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('');
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// A quiet sine tone, 8 kHz mono 16-bit PCM.
function toneWav(seconds, frequency = 440) {
  const rate = 8000;
  const samples = Math.round(seconds * rate);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) {
    data.writeInt16LE(Math.round(2000 * Math.sin((2 * Math.PI * frequency * i) / rate)), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// Two seconds of the test picture at 160 x 96 in an MP4 file; throws when GStreamer cannot.
function writeH264Clip(file) {
  const pipeline = [
    'videotestsrc', 'num-buffers=60', '!', 'video/x-raw,width=160,height=96,framerate=30/1', '!',
    'videoconvert', '!', 'openh264enc', '!', 'h264parse', '!', 'mp4mux', '!', 'filesink', `location=${file}`,
  ];
  const run = spawnSync('gst-launch-1.0', ['-q', ...pipeline], { encoding: 'utf8', timeout: 30000 });
  if (run.error || run.status !== 0) {
    throw new Error(`gst-launch-1.0 could not encode the clip: ${run.error || run.stderr}`);
  }
}

module.exports = { redSquarePdf, toneWav, writeH264Clip, solidPng };
