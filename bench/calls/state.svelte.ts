// What the benchmark page changes between runs: a new run mounts a fresh call history; the
// stand-in service answers `page`, or `earlier` for a request with a cursor.
export const bench = $state({ run: 0, page: '', earlier: '' });
