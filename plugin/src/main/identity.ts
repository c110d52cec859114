// The design file's identity and the user's preferences.
//
// The file identifier is generated once and kept in the document's shared
// plugin data, so every collaborator and every later run of the plugin sends
// the same one. A viewer without edit rights cannot write it: that run uses a
// session identifier instead (the server then sees a new file per run).

export const DATA_NAMESPACE = 'vellumdock';
const FILE_ID_KEY = 'fileId';
const TELEMETRY_KEY = 'telemetry';

/** 20 random characters of [0-9a-z]: the sandbox has no crypto, and this needs no secrecy. */
export function randomId(random: () => number = Math.random): string {
  const alphabet = '0123456789abcdefghijklmnopqrstuvwxyz';
  let out = '';
  for (let i = 0; i < 20; i++) out += alphabet[Math.floor(random() * alphabet.length) % alphabet.length];
  return out;
}

let sessionId = '';

export function fileId(): string {
  const stored = figma.root.getSharedPluginData(DATA_NAMESPACE, FILE_ID_KEY);
  if (/^[0-9a-zA-Z_-]{8,64}$/.test(stored)) return stored;
  const id = `vd-${randomId()}`;
  try {
    figma.root.setSharedPluginData(DATA_NAMESPACE, FILE_ID_KEY, id);
    return id;
  } catch {
    if (!sessionId) sessionId = id;
    return sessionId;
  }
}

export function fileName(): string {
  return figma.root.name;
}

/** The usage-statistics choice: off until the user turns it on. */
export async function telemetryChoice(): Promise<boolean> {
  try {
    return (await figma.clientStorage.getAsync(TELEMETRY_KEY)) === true;
  } catch {
    return false;
  }
}

export async function setTelemetryChoice(on: boolean): Promise<void> {
  await figma.clientStorage.setAsync(TELEMETRY_KEY, on);
}
