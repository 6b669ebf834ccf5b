// Errors that a load raises unexpectedly are written to the developer console, and the error
// page shows their message. An unknown path keeps the router's "Not Found".

import type { HandleClientError } from '@sveltejs/kit';

export const handleError: HandleClientError = ({ error, status, message }) => {
  if (status === 404) return { message };
  console.error(error);
  return { message: error instanceof Error ? error.message : message };
};
