import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  server: { port: 1446, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One style sheet; one script with everything the first paint needs (a
    // cold start over the headless channel waits on each of many requests),
    // and the other pages' scripts by route.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        codeSplitting: {
          groups: [{ name: 'start', tags: ['$initial'] }],
        },
      },
    },
    chunkSizeWarningLimit: 4096,
    sourcemap: false,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // Worker threads start and import faster than forked processes: a
    // third less CPU on two cores, where the tests run beside the build.
    pool: 'threads',
  },
});
