// Small checks shared by the validators of stored documents. Lengths of stored text count UTF-16
// code units, as a text field's `maxlength` and the service count them, so an emoji outside the
// Basic Multilingual Plane is two characters.

export type JsonObject = Record<string, unknown>;

/** A JSON object: not null, not an array, not an instance of some class. */
export function isJsonObject(value: unknown): value is JsonObject {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** A string of `min` to `max` characters. */
export function isText(value: unknown, max: number, min = 0): value is string {
  return typeof value === 'string' && value.length >= min && value.length <= max;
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
