// What the benchmark page changes between runs: a new run mounts a fresh call history.
export const bench = $state({ run: 0, page: '' });
