// Small checks shared by the validators of stored documents. Lengths of stored text count
// Unicode code points, the way the service counts them, so an emoji is one character.

export type JsonObject = Record<string, unknown>;

/** A JSON object: not null, not an array, not an instance of some class. */
export function isJsonObject(value: unknown): value is JsonObject {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** Number of code points; a lone surrogate counts as one. */
export function textLength(text: string): number {
  let n = text.length;
  for (let i = 0; i + 1 < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        n--;
        i++;
      }
    }
  }
  return n;
}

/** A string of `min` to `max` characters. */
export function isText(value: unknown, max: number, min = 0): value is string {
  if (typeof value !== 'string') return false;
  // A string never has more code points than code units, so short ones need no counting.
  if (min === 0 && value.length <= max) return true;
  const length = textLength(value);
  return length >= min && length <= max;
}

export function isBlank(text: string): boolean {
  return text.trim() === '';
}

export function hasOwn(record: JsonObject, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

/** Deep copy of a JSON-safe value (works for reactive proxies too, unlike structuredClone). */
export function jsonCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}
