// The client's own version; the launcher reads this number to tell whether a
// downloaded client bundle is newer than the one it carries.
export const APP_VERSION_CODE = 55;
