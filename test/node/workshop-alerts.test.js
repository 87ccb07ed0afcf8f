import test from 'node:test';
import assert from 'node:assert/strict';
import {
  NOTIF_PREFS_KEY, NOTIF_DEFAULTS, loadNotifPrefs, saveNotifPrefs, isQuietTime, maybeSendWorkshopAlert,
  CAPTURED_KEY, loadLocalCaptured, addLocalCaptured, dismissCaptured, clearCaptured, mergeCapturedPrints, capturedPrints, badgeText,
  testCapture, capturedAlert, dryingCandidate, pendingQuoteCount, dailyReminders,
} from '../../www/workshop-alerts.js';

// Quiet hours are local time: a fixed zone keeps the cases the same on every machine.
process.env.TZ = 'Europe/Prague';

const memory = (entries = {}) => {
  const map = new Map(Object.entries(entries));
  return { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)), removeItem: (k) => map.delete(k), map };
};
const broken = { getItem: () => { throw new Error('SecurityError'); }, setItem: () => { throw new Error('QuotaExceededError'); } };

// A recording stand-in for the phone shell's bridge; `throwing` makes every member throw.
function withBridge(members, run) {
  const calls = [];
  const bridge = {};
  for (const [name, answer] of Object.entries(members)) {
    bridge[name] = (...args) => {
      calls.push([name, ...args]);
      if (answer === 'throw') throw new Error('bridge down');
      return typeof answer === 'function' ? answer(...args) : answer;
    };
  }
  globalThis.PlaxitorNative = bridge;
  try {
    return run(calls);
  } finally {
    delete globalThis.PlaxitorNative;
  }
}

const prefsWith = (patch) => memory({ [NOTIF_PREFS_KEY]: JSON.stringify(patch) });
const at = (hh, mm) => new Date(2027, 0, 4, hh, mm);

test('preferences: defaults, stored values over them, brands key by key', () => {
  assert.equal(NOTIF_PREFS_KEY, 'plaxitor-notif-prefs-v1');
  assert.deepEqual(loadNotifPrefs(memory()), {
    captureEnabled: false, captureDone: true, captureFail: true,
    brands: { anycubic: true, bambu: true, prusa: true, creality: true, elegoo: true, klipper: true },
    notifyCapturedPrint: true, notifyEmptySpool: true, notifyLowSpool: true, notifyMaintenance: true,
    notifyDrying: false, notifyPendingQuotes: false, quietEnabled: false, quietStart: '22:00', quietEnd: '07:00',
  });
  for (const raw of ['{', 'null', '[1]', '"x"', '42']) assert.deepEqual(loadNotifPrefs(memory({ [NOTIF_PREFS_KEY]: raw })), loadNotifPrefs(memory()), raw);
  assert.deepEqual(loadNotifPrefs(broken), loadNotifPrefs(memory()));
  const prefs = loadNotifPrefs(prefsWith({ notifyDrying: true, quietStart: '23:15', brands: { bambu: false, prusa: 'no', unknown: true }, notifyLowSpool: 'yes' }));
  assert.deepEqual([prefs.notifyDrying, prefs.quietStart, prefs.notifyLowSpool], [true, '23:15', true]);
  assert.deepEqual(prefs.brands, { anycubic: true, bambu: false, prusa: true, creality: true, elegoo: true, klipper: true });
  assert.equal(NOTIF_DEFAULTS.brands.bambu, true, 'the defaults stay untouched');

  withBridge({ saveNotificationPrefs: undefined }, (calls) => {
    const storage = memory();
    assert.equal(saveNotifPrefs({ ...prefs, captureEnabled: true }, storage), true);
    assert.equal(JSON.parse(storage.map.get(NOTIF_PREFS_KEY)).captureEnabled, true);
    assert.deepEqual(calls, [['saveNotificationPrefs', storage.map.get(NOTIF_PREFS_KEY)]]);
    assert.equal(saveNotifPrefs(prefs, broken), false);
    assert.equal(calls.length, 2, 'the shell gets them even when storage refuses');
  });
});

test('quiet hours in local time', () => {
  const cases = [
    // [start, end, [hh, mm], quiet]
    ['22:00', '07:00', [23, 30], true], ['22:00', '07:00', [6, 59], true], ['22:00', '07:00', [7, 0], false],
    ['22:00', '07:00', [22, 0], true], ['22:00', '07:00', [21, 59], false], ['22:00', '07:00', [0, 0], true],
    ['13:00', '13:00', [13, 0], false], ['13:00', '13:00', [3, 0], false],
    ['09:00', '17:30', [9, 0], true], ['09:00', '17:30', [17, 30], false], ['09:00', '17:30', [8, 59], false],
    // unreadable values: 22:00 for the start, 07:00 for the end
    ['ab', '07:00', [22, 30], true], ['ab', '07:00', [21, 30], false], ['25:00', '', [6, 0], true],
    [null, 5, [7, 0], false], ['9:5', '23:00', [22, 10], true],
  ];
  for (const [quietStart, quietEnd, [hh, mm], quiet] of cases) {
    assert.equal(isQuietTime({ quietEnabled: true, quietStart, quietEnd }, at(hh, mm)), quiet, `${quietStart}-${quietEnd} at ${hh}:${mm}`);
  }
  assert.equal(isQuietTime({ quietEnabled: false, quietStart: '00:00', quietEnd: '23:59' }, at(12, 0)), false);
  assert.equal(isQuietTime(null, at(23, 0)), false);
});

test('an alert goes through the shell, else the granted browser notification, else nowhere', () => {
  const on = memory();
  withBridge({ sendLocalNotification: undefined }, (calls) => {
    assert.equal(maybeSendWorkshopAlert('notifyLowSpool', 'T', 'x', 'low-1', { now: at(12, 0), storage: on }), 'shell');
    assert.equal(maybeSendWorkshopAlert('notifyLowSpool', 'T', 'x', '', { now: at(12, 0), storage: on }), 'shell');
    assert.deepEqual(calls, [['sendLocalNotification', 'T', 'x', 'low-1'], ['sendLocalNotification', 'T', 'x', 'notifyLowSpool']]);
    // off by default, off by preference, quiet hours, unknown keys
    const quiet = prefsWith({ quietEnabled: true });
    assert.equal(maybeSendWorkshopAlert('notifyDrying', 'T', 'x', 't', { now: at(12, 0), storage: on }), null);
    assert.equal(maybeSendWorkshopAlert('notifyLowSpool', 'T', 'x', 't', { now: at(12, 0), storage: prefsWith({ notifyLowSpool: false }) }), null);
    assert.equal(maybeSendWorkshopAlert('notifyLowSpool', 'T', 'x', 't', { now: at(23, 30), storage: quiet }), null);
    assert.equal(maybeSendWorkshopAlert('quietStart', 'T', 'x', 't', { now: at(12, 0), storage: on }), null);
    assert.equal(calls.length, 2);
  });
  // a throwing bridge stays silent
  withBridge({ sendLocalNotification: 'throw' }, () => {
    assert.doesNotThrow(() => maybeSendWorkshopAlert('notifyLowSpool', 'T', 'x', 't', { now: at(12, 0), storage: on }));
  });
  // the browser: only with permission granted; no Notification at all is silent too
  const shown = [];
  const saved = globalThis.Notification;
  try {
    globalThis.Notification = class { constructor(title, options) { shown.push([title, options.body]); } };
    globalThis.Notification.permission = 'granted';
    assert.equal(maybeSendWorkshopAlert('notifyMaintenance', '🔧 Čas', 'MK4', 'maint-1', { now: at(12, 0), storage: on }), 'browser');
    globalThis.Notification.permission = 'default';
    assert.equal(maybeSendWorkshopAlert('notifyMaintenance', '🔧 Čas', 'MK4', 'maint-1', { now: at(12, 0), storage: on }), null);
    delete globalThis.Notification;
    assert.equal(maybeSendWorkshopAlert('notifyMaintenance', '🔧 Čas', 'MK4', 'maint-1', { now: at(12, 0), storage: on }), null);
  } finally {
    if (saved) globalThis.Notification = saved;
  }
  assert.deepEqual(shown, [['🔧 Čas', 'MK4']]);
  assert.equal(maybeSendWorkshopAlert('notifyLowSpool', 'T', 'x', 't', { now: at(12, 0), storage: broken }), null);
});

test('captured prints: the shell queue before the local list, 30 kept, dismiss and clear', () => {
  assert.equal(CAPTURED_KEY, 'plaxitor-captured-local-v1');
  const storage = memory();
  const now = new Date('2027-01-04T12:00:00Z');
  for (let i = 0; i < 31; i += 1) addLocalCaptured(testCapture('Bambu Lab P1S', new Date(now.getTime() + i * 1000)), storage);
  const local = loadLocalCaptured(storage);
  assert.equal(local.length, 30);
  assert.equal(local[0].id, `sim-${now.getTime() + 30_000}`);
  assert.equal(local.at(-1).id, `sim-${now.getTime() + 1000}`);
  assert.deepEqual(testCapture('', now), { id: `sim-${now.getTime()}`, createdAt: now.getTime(), brand: 'Anycubic', job: 'Testovací výtisk (Kobra)', status: 'ok', hours: 2.2, grams: 65 });
  assert.equal(testCapture('  Prusa MK4 ', now).brand, 'Prusa');

  const merged = mergeCapturedPrints(
    [{ id: 'a', createdAt: 5, job: 'shell' }, { createdAt: 99 }, { id: 'b', createdAt: 1 }, 'junk', { id: '', createdAt: 50 }],
    [{ id: 'a', createdAt: 9, job: 'local' }, { id: 'c', createdAt: 7 }, { id: 'b', createdAt: 100 }],
  );
  assert.deepEqual(merged.map((c) => [c.id, c.job]), [['c', undefined], ['a', 'shell'], ['b', undefined]]);
  assert.deepEqual(mergeCapturedPrints(null, undefined), []);

  withBridge({ getCapturedPrints: JSON.stringify([{ id: local[0].id, createdAt: 1, job: 'from shell' }, { id: 'shell-1', createdAt: now.getTime() + 60_000 }]),
    dismissCapturedPrint: undefined, clearCapturedPrints: undefined }, (calls) => {
    const list = capturedPrints(storage);
    assert.equal(list.length, 31);
    assert.equal(list[0].id, 'shell-1');
    assert.equal(list.find((c) => c.id === local[0].id).job, 'from shell');
    dismissCaptured(local[1].id, storage);
    assert.equal(loadLocalCaptured(storage).length, 29);
    clearCaptured(storage);
    assert.deepEqual(loadLocalCaptured(storage), []);
    assert.deepEqual(calls.map((c) => c[0]), ['getCapturedPrints', 'dismissCapturedPrint', 'clearCapturedPrints']);
  });
  withBridge({ getCapturedPrints: 'not json' }, () => assert.deepEqual(capturedPrints(memory()), []));
  withBridge({ getCapturedPrints: 'throw' }, () => assert.deepEqual(capturedPrints(broken), []));
  assert.deepEqual(loadLocalCaptured(memory({ [CAPTURED_KEY]: '{"id":1}' })), []);

  const badges = [[0, ''], [-2, ''], [NaN, ''], [1, '1'], [9, '9'], [10, '9+'], [12, '9+']];
  for (const [n, badge] of badges) assert.equal(badgeText(n), badge, String(n));
  assert.deepEqual(capturedAlert(testCapture('Anycubic Kobra 3', now)), {
    key: 'notifyCapturedPrint', title: 'Dokončený tisk · Anycubic', text: 'Testovací výtisk (Kobra) (2,2 h) — připraven k zapsání.', tag: 'captured',
  });
  assert.equal(capturedAlert({ brand: 'Bambu', hours: -1 }).text, 'Tisk Bambu — připraven k zapsání.');
});

test('daily reminders: drying after more than 14 days, open quotes, once a UTC day', () => {
  const now = new Date('2027-01-04T23:30:00Z'); // already 5 January in Prague
  const daysAgo = (d) => new Date(now.getTime() - d * 86_400_000).toISOString();
  const cases = [
    // [spool, candidate]
    [{ material: 'PETG', qty: 1, driedAt: daysAgo(15) }, true],
    [{ material: 'petg', qty: 1, driedAt: daysAgo(14) }, false],
    [{ material: 'ASA', qty: 2, driedAt: daysAgo(14.001) }, true],
    [{ material: 'TPU', qty: 1 }, true],
    [{ material: 'PA', qty: 1, driedAt: 'garbage' }, true],
    [{ material: 'PLA', qty: 3 }, false],
    [{ material: 'PETG', qty: 0 }, false],
    [{ material: 'ABS', left: 0 }, false],
  ];
  for (const [spool, hit] of cases) assert.equal(dryingCandidate([spool], now) === spool, hit, JSON.stringify(spool));
  const spools = [{ id: 1, label: 'PLA', material: 'PLA', qty: 2 }, { id: 2, label: 'PETG černá', material: 'PETG', qty: 1, driedAt: daysAgo(15) }];
  assert.equal(dryingCandidate(spools, now).id, 2);
  const quotes = [{ status: 'sent' }, { status: 'approved' }, { status: 'paid' }, { state: 'sent' }, null];
  assert.equal(pendingQuoteCount(quotes), 3);

  const storage = prefsWith({ notifyDrying: true, notifyPendingQuotes: true });
  withBridge({ sendLocalNotification: undefined }, (calls) => {
    const first = dailyReminders({ spools, quotes, now, storage });
    assert.deepEqual(first, [
      { key: 'notifyDrying', title: '☀ Připomínka sušení filamentu', text: 'PETG černá (PETG) nebyl přes 14 dní sušen.', tag: 'dry-reminder' },
      { key: 'notifyPendingQuotes', title: '📋 Otevřené cenové nabídky', text: 'Máš 3 neuzavřené nabídky (odeslané nebo schválené).', tag: 'quote-reminder' },
    ]);
    assert.deepEqual([storage.map.get('plaxitor-dry-rem'), storage.map.get('plaxitor-quote-rem')], ['2027-01-04', '2027-01-04']);
    assert.deepEqual(dailyReminders({ spools, quotes, now: new Date('2027-01-04T23:59:00Z'), storage }), []);
    assert.equal(calls.length, 2);
    const next = dailyReminders({ spools, quotes: [{ status: 'sent' }], now: new Date('2027-01-05T00:01:00Z'), storage });
    assert.equal(next[1].text, 'Máš 1 neuzavřenou nabídku (odeslané nebo schválené).');
    assert.equal(calls.length, 4);
  });
  // quiet hours keep the alert silent, the mark stays
  const quiet = prefsWith({ notifyDrying: true, quietEnabled: true, quietStart: '00:00', quietEnd: '23:59' });
  withBridge({ sendLocalNotification: undefined }, (calls) => {
    assert.equal(dailyReminders({ spools, quotes: [], now, storage: quiet }).length, 1);
    assert.equal(calls.length, 0);
    assert.equal(quiet.map.get('plaxitor-dry-rem'), '2027-01-04');
  });
  // nothing to remind of sets no mark; off by default; unusable storage
  const idle = prefsWith({ notifyDrying: true, notifyPendingQuotes: true });
  assert.deepEqual(dailyReminders({ spools: [spools[0]], quotes: [{ status: 'paid' }], now, storage: idle }), []);
  assert.equal(idle.map.has('plaxitor-dry-rem'), false);
  assert.deepEqual(dailyReminders({ spools, quotes, now, storage: memory() }), []);
  assert.doesNotThrow(() => dailyReminders({ spools, quotes, now, storage: broken }));
});
