// When and by whom a comment or an answer was written: time stamps, the assistant's effort setting
// and the short signature under an assistant's reply.
/* global TovraTheme */
/* exported claudeEffort, formatSignature, formatStamp, nowStamp */
'use strict';

const CLAUDE_EFFORTS = ['low', 'medium', 'high', 'xhigh'];

function nowStamp() {
  try {
    return new Date().toISOString();
  } catch (_) {
    return '';
  }
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

function formatStamp(iso) {
  if (iso == null || iso === '') return '';
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return String(iso);
  return date.getFullYear() + '/' + pad2(date.getMonth() + 1) + '/' + pad2(date.getDate()) + ' ' +
    pad2(date.getHours()) + ':' + pad2(date.getMinutes());
}

function claudeEffort() {
  const effort = TovraTheme.getSetting('claudeEffort', 'high');
  return CLAUDE_EFFORTS.includes(effort) ? effort : 'high';
}

function formatModelName(id) {
  const text = String(id == null ? '' : id).trim()
    .replace(/^claude-/, '')
    .replace(/\[[^\]]*\]$/, '')
    .replace(/-\d{8}$/, '');
  const m = /^([A-Za-z]+)-?(.*)$/.exec(text);
  if (!m) return text;
  const family = m[1].charAt(0).toUpperCase() + m[1].slice(1);
  return m[2] ? family + '-' + m[2].replace(/-/g, '.') : family;
}

function formatSignature(created, model, effort) {
  const name = formatModelName(model);
  if (!name) return '';
  const who = effort ? name + '-' + effort : name;
  return created ? formatStamp(created) + ' by ' + who : 'by ' + who;
}
