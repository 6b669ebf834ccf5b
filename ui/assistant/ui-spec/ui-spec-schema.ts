// Reading an interface specification from untrusted JSON. The result is normalised: unknown
// fields are dropped and every event maps to an array of bindings.

import * as v from 'valibot';
import type { ActionName, Binding, UiSpec } from './ui-spec';

/** A record of an object that is not a list (valibot's own record takes lists too). */
function record<T extends v.GenericSchema>(value: T) {
  const notList = v.custom<Record<string, unknown>>(
    (input) => typeof input === 'object' && input !== null && !Array.isArray(input)
  );
  return v.pipe(notList, v.record(v.string(), value));
}

const plainValue = v.union([v.string(), v.pipe(v.number(), v.finite()), v.boolean(), v.null()]);

/** What each catalog action requires of its parameters; other actions take any plain values. */
const actionParams: Record<ActionName, v.GenericSchema> = {
  shareOnCalls: v.looseObject({ checked: v.boolean() }),
  choose: v.looseObject({ answer: v.string() }),
  approve: v.looseObject({ id: v.string() }),
  reject: v.looseObject({ id: v.string() }),
  preview: v.looseObject({ voice: v.string(), speed: v.optional(v.string()) })
};

const binding = v.pipe(
  v.object({ action: v.string(), params: record(plainValue) }),
  v.check(({ action, params }) => {
    const schema = Object.hasOwn(actionParams, action) ? actionParams[action as ActionName] : null;
    return schema === null || v.is(schema, params);
  })
);

const element = v.object({
  type: v.string(),
  props: v.object({
    kind: v.string(),
    text: v.optional(v.string()),
    title: v.optional(v.string()),
    disabled: v.optional(v.boolean()),
    checked: v.optional(v.boolean()),
    streaming: v.optional(v.boolean()),
    variant: v.optional(v.picklist(['primary', 'secondary'])),
    selected: v.optional(v.boolean())
  }),
  children: v.optional(v.array(v.string())),
  on: v.optional(
    record(
      v.pipe(
        v.union([binding, v.array(binding)]),
        v.transform((bound): Binding[] => (Array.isArray(bound) ? bound : [bound]))
      )
    )
  )
});

const uiSpecSchema = v.object({
  root: v.string(),
  elements: record(element)
});

/** The interface specification in the value, normalised, or null when it does not have the format's shape. */
export function readUiSpec(value: unknown): UiSpec | null {
  const result = v.safeParse(uiSpecSchema, value);
  return result.success ? result.output : null;
}
