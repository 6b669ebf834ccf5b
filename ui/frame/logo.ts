// The product logo, inline: the page icon and the mark on the screens use the same drawing.

import logoSvg from '#assets/logo.svg?raw';
import touchIcon from '#assets/touch-icon.png';

export const LOGO_SVG: string = logoSvg.trim();
export const LOGO_ICON_URL = `data:image/svg+xml,${encodeURIComponent(LOGO_SVG)}`;
export const TOUCH_ICON_URL: string = touchIcon;
export const THEME_COLOR = '#010511';
