import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['{shell,service,auth,frame,repository,telephony,calls,assistant,settings}/**/*.test.ts'],
    environment: 'jsdom',
    restoreMocks: true
  }
});
