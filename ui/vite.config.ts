import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [svelte()],
  // Served from velmora://app/ out of the binary: relative asset paths.
  base: './',
  resolve: {
    alias: { $messages: fileURLToPath(new URL('../messages', import.meta.url)) },
    // Tests run the client runtime of svelte (effects run), not the server one.
    ...(process.env.VITEST ? { conditions: ['browser'] } : {}),
  },
  server: { fs: { allow: ['..'] } },
  build: { target: 'es2022', assetsInlineLimit: 0, chunkSizeWarningLimit: 2000 },
  test: { include: ['src/**/*.test.ts'], environment: './vitest.client-env.ts' },
});
