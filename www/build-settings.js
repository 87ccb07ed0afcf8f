// Build settings of the client. tools/assemble.mjs writes this file into
// every build from the CMake variables MORVANEL_SYNC_URL, MORVANEL_WEB_HOST
// and MORVANEL_UPDATE_COMMAND; these defaults reach the services server on
// this computer.
export const SYNC_URL = 'http://127.0.0.1:18791/api';
export const WEB_HOST = 'http://127.0.0.1:18791';
export const UPDATE_COMMAND = 'git pull && bash scripts/run.sh';
