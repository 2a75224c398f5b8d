// What every part of the bridge shares and nothing of its own imports: the
// error whose message is shown to the user as it stands, and the language
// slots of a character shape. The HWP reader and writer take these from
// here, not from the document model that loads them, so every import
// points one way.
export class BridgeError extends Error {}

export const LANGS = ['hangul', 'latin', 'hanja', 'japanese', 'other', 'symbol', 'user'];
