// Settings fixed at build time. Each one is read from a Vite environment variable when the
// interface is built (see README, "Build settings"); the defaults point at the local service.

const env = import.meta.env;

function setting(value: unknown, fallback: string): string {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
}

/** The service base URL before normalisation (the service client normalises it once). */
export const SERVICE_BASE_URL_RAW: string = setting(env.VITE_QUORBELL_SERVICE_URL, 'http://127.0.0.1:8731');
/** The origin used when the configured base URL normalises to nothing. */
export const DEFAULT_SERVICE_ORIGIN = 'http://127.0.0.1:8731';
/** The public web site (terms, privacy, pricing, download); by default the service's address. */
export const PUBLIC_SITE_URL: string = setting(env.VITE_QUORBELL_PUBLIC_URL, SERVICE_BASE_URL_RAW);

/** The service base URL as typed, for defaults of settings that live on the local service. */
const localService = SERVICE_BASE_URL_RAW.replace(/\/+$/, '');

/** The service's MCP server, shown to the user and copied as is for AI apps. */
export const MCP_ENDPOINT_URL: string = setting(env.VITE_QUORBELL_MCP_URL, `${localService}/api/mcp`);

// The telephony provider's porting articles and its UK authorization template, linked from the
// carrier review. The defaults are the local service's stand-ins.
export const PORTING_US_REQUIREMENTS_URL: string = setting(
  env.VITE_QUORBELL_PORTING_US_URL,
  `${localService}/sim/carrier/porting/us`
);
export const PORTING_UK_REQUIREMENTS_URL: string = setting(
  env.VITE_QUORBELL_PORTING_UK_URL,
  `${localService}/sim/carrier/porting/uk`
);
export const PORTING_UK_TEMPLATE_URL: string = setting(
  env.VITE_QUORBELL_PORTING_UK_TEMPLATE_URL,
  `${localService}/sim/carrier/porting/uk-authorization-template.pdf`
);

// Google OAuth 2.0 for installed applications. The defaults are the local service's simulated
// Google, whose client identifiers keep Google's "<name>.apps.googleusercontent.com" shape.
/** OAuth client of the desktop variant (loopback redirect). */
export const GOOGLE_DESKTOP_CLIENT_ID: string = setting(
  env.VITE_QUORBELL_GOOGLE_DESKTOP_CLIENT_ID,
  'quorbell-local-desktop.apps.googleusercontent.com'
);
/** The secret Google issues to desktop clients; it is not confidential in an installed app. */
export const GOOGLE_DESKTOP_CLIENT_SECRET: string = setting(
  env.VITE_QUORBELL_GOOGLE_DESKTOP_CLIENT_SECRET,
  'quorbell-local-desktop-secret'
);
export const GOOGLE_IOS_CLIENT_ID: string = setting(
  env.VITE_QUORBELL_GOOGLE_IOS_CLIENT_ID,
  'quorbell-local-ios.apps.googleusercontent.com'
);
export const GOOGLE_ANDROID_CLIENT_ID: string = setting(
  env.VITE_QUORBELL_GOOGLE_ANDROID_CLIENT_ID,
  'quorbell-local-android.apps.googleusercontent.com'
);
/** Google's authorization endpoint (opened in the system browser by the mobile variant). */
export const GOOGLE_AUTHORIZATION_ENDPOINT: string = setting(
  env.VITE_QUORBELL_GOOGLE_AUTH_ENDPOINT,
  `${localService}/sim/google/o/oauth2/v2/auth`
);
/** Google's token endpoint (the code exchange of the desktop and mobile variants). */
export const GOOGLE_TOKEN_ENDPOINT: string = setting(
  env.VITE_QUORBELL_GOOGLE_TOKEN_ENDPOINT,
  `${localService}/sim/google/token`
);

// The carriers' call-forwarding help articles that the carrier guide links to. The defaults are
// the local service's stand-in pages, which say so.
export const CARRIER_GUIDE_URLS = Object.freeze({
  verizonMobile: setting(env.VITE_QUORBELL_CARRIER_GUIDE_VERIZON, `${localService}/carrier-guides/verizon-mobile`),
  attMobile: setting(env.VITE_QUORBELL_CARRIER_GUIDE_ATT, `${localService}/carrier-guides/att-mobile`),
  btLine: setting(env.VITE_QUORBELL_CARRIER_GUIDE_BT_LINE, `${localService}/carrier-guides/bt-line`),
  btMobile: setting(env.VITE_QUORBELL_CARRIER_GUIDE_BT_MOBILE, `${localService}/carrier-guides/bt-mobile`)
});
