// The workspace data repository and the settings document.

export {
  CONFLICT_MESSAGE,
  createRepository,
  DOCUMENT_KEYS,
  READ_FAILED_MESSAGE,
  readStoredDocument,
  REFRESH_FAILED_MESSAGE,
  RepositoryError,
  SAVE_FAILED_MESSAGE,
  type Dashboard,
  type DocumentKey,
  type FlushHook,
  type Repository,
  type RepositoryOptions,
  type StoredDocument,
  type Validator
} from './repository';
export { getRepository, REPOSITORY_CONTEXT_KEY, setRepositoryContext } from './context';
export { PLAN_LIMIT_EVENT, raisePlanLimit, type PlanLimitDetail } from './plan-limit';
export {
  buildSettingsDocument,
  CONNECTORS,
  defaultPreferences,
  isTimeZone,
  readSettingsDocument,
  settingsFields,
  type AccountDetails,
  type ConnectionState,
  type Connector,
  type IncomingCallMode,
  type LegacyCall,
  type LegacyTask,
  type Permission,
  type Plan,
  type Preferences,
  type SettingsDocument,
  type SettingsFields
} from './settings-document';
export {
  createSettingsSaver,
  SETTINGS_SAVE_DELAY_MS,
  SETTINGS_SAVE_FAILED_MESSAGE,
  type SettingsSaveState,
  type SettingsSaver,
  type SettingsSaverOptions
} from './settings-save';
export { createDocumentSaver, type DocumentSaver, type DocumentSaverOptions, type SaveOutcome } from './document-saver';
