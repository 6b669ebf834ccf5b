// Avatar colours of agents, in display order. The stored `color` is the style expression itself.

export const AVATAR_PALETTE = [
  { name: 'Original', value: 'var(--color-logo-gold)' },
  { name: 'Teal', value: 'var(--color-chart-1)' },
  { name: 'Violet', value: 'var(--color-chart-5)' },
  { name: 'Pink', value: 'var(--color-chart-3)' },
  { name: 'Red', value: 'var(--color-text-error-primary)' },
  {
    name: 'Orange',
    value: 'color-mix(in srgb,var(--color-status-orange-background) 80%,var(--color-status-orange-text))'
  },
  { name: 'Cyan', value: 'color-mix(in srgb,var(--color-chart-1) 65%,var(--color-chart-4))' },
  { name: 'Lime', value: 'var(--color-chart-2)' },
  { name: 'Green', value: 'var(--color-chart-7)' }
] as const;

export type AvatarColor = (typeof AVATAR_PALETTE)[number]['value'];

export const ORIGINAL_COLOR: AvatarColor = AVATAR_PALETTE[0].value;

export function isAvatarColor(value: unknown): value is AvatarColor {
  return AVATAR_PALETTE.some((entry) => entry.value === value);
}
