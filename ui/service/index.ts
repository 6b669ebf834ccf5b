// The service client: addresses, the bearer token, the authorized request and the helpers that
// depend on running inside the desktop shell.

export { publicUrl, serviceUrl, SERVICE_BASE_URL, SERVICE_ORIGIN } from './url';
export { clearToken, currentToken, loadToken, storeToken, TOKEN_KEY } from './token';
export { request, RENEWED_TOKEN_HEADER, type RequestFn, type RequestInput } from './request';
export { openExternal } from './external';
export {
  DEFAULT_MIME_TYPE,
  DOWNLOAD_FAILED_MESSAGE,
  downloadStoredFile,
  saveBytesToFile,
  type Bytes,
  type FileDownloadPlatform,
  type SaveBytesFn
} from './files';
export * as account from './account';
export { runGoogleFlow, completeMobileSignIn, type GoogleAttempt, type GoogleOutcome } from './google';
export { consumeResetToken, onResetToken, startDeepLinkHandling } from './deep-links';
