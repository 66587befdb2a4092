import { defineConfig } from 'vite';

// The page is served by the shell from its own origin: no inline script or style,
// relative asset URLs, and the bundle goes to ../dist where the build embeds it.
export default defineConfig({
  base: '/',
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    target: 'es2022',
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}'],
  },
});
