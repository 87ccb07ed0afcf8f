// The phone shell's bridge object PlaxitorNative. Its presence alone means
// the client runs inside the phone shell; every call is optional: it is made
// only when the member exists and is a function, and whatever it throws is
// swallowed, so the client works the same on the desktop and in a browser.

function bridge() {
  try {
    const b = globalThis.PlaxitorNative;
    return b !== undefined && b !== null ? b : null;
  } catch {
    return null;
  }
}

// True inside the phone shell.
export function hasBridge() {
  return bridge() !== null;
}

// { made, value }: made is false when the bridge or the member is missing
// or the call threw.
function invoke(name, args) {
  const b = bridge();
  if (!b) return { made: false, value: undefined };
  try {
    const member = b[name];
    if (typeof member !== 'function') return { made: false, value: undefined };
    return { made: true, value: member.apply(b, args) };
  } catch {
    return { made: false, value: undefined };
  }
}

const call = (name, ...args) => invoke(name, args).value;
const flag = (name) => Boolean(call(name));

// A camera photo survived a restart of the page; the shell serves it at
// "./__native/recovered-photo.jpg".
export const hasRecoveredPhoto = () => flag('hasRecoveredPhoto');
export const clearRecoveredPhoto = () => { call('clearRecoveredPhoto'); };

// The login token for the shell ("" when signed out).
export const setSyncKey = (token) => { call('setSyncKey', String(token ?? '')); };

// Opens the download page outside the app; false when the shell did not take it.
export const openUpdateUrl = (url) => invoke('openUpdateUrl', [url]).made;

// Prints (or saves as PDF) through the shell; false when the shell cannot,
// so the caller opens a print window instead.
export const printHtml = (html, title) => invoke('printHtml', [html, title]).made;

export const saveNotificationPrefs = (json) => { call('saveNotificationPrefs', json); };
export const sendLocalNotification = (title, body, kind) => { call('sendLocalNotification', title, body, kind); };
export const isNotificationAccessEnabled = () => flag('isNotificationAccessEnabled');
export const hasPostNotificationsPermission = () => flag('hasPostNotificationsPermission');
export const openNotificationAccess = () => { call('openNotificationAccess'); };
export const requestPostNotificationsPermission = () => { call('requestPostNotificationsPermission'); };

// Prints captured from printer apps' notifications; an empty list when the
// shell has none or answers something that is not a JSON list.
export function getCapturedPrints() {
  const text = call('getCapturedPrints');
  if (typeof text !== 'string') return [];
  try {
    const list = JSON.parse(text);
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

export const dismissCapturedPrint = (id) => { call('dismissCapturedPrint', id); };
export const clearCapturedPrints = () => { call('clearCapturedPrints'); };
