import { test, expect } from './fixtures';

test.describe('entry document', () => {
  for (const path of ['/', '/app/calls', '/login', '/no/such/route']) {
    test(`"${path}" loads the entry document with its start-up settings`, async ({ page }) => {
      await page.goto(path);
      await expect(page.locator('html')).toHaveAttribute('lang', 'en');
      const viewport = await page.locator('meta[name="viewport"]').getAttribute('content');
      expect(viewport).toContain('user-scalable=no');
      expect(viewport).toContain('maximum-scale=1');
      expect(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe('dark');
      expect(await page.evaluate(() => getComputedStyle(document.body).touchAction)).toBe('pan-x pan-y');
      // Outside the shell there is no bridge object.
      expect(await page.evaluate(() => '__QUORBELL__' in window)).toBe(false);
    });
  }
});
