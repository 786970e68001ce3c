// Headless Chromium from Debian, driven through its DevTools protocol by
// playwright-core (which never downloads a browser of its own).
//   openMeadow(url, { width, height, uncapped }) -> { browser, page, log }
// The page is loaded at width x height CSS pixels (1 device pixel each) and
// waited for until the meadow has drawn its first frames; log collects the
// console lines (the program's standard output and error).
import { chromium } from "playwright-core";

export const chromiumPath = process.env.VERDANTA_CHROMIUM ?? "/usr/bin/chromium";

// Without the networking switches Chromium's own connections are refused on
// a closed network; WebGL runs on SwiftShader, the CPU renderer.
const switches = [
  "--no-sandbox", "--disable-gpu", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
  "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync",
  // Frames keep coming when the page is not focused or visible.
  "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
  "--disable-backgrounding-occluded-windows",
];
// As fast as frames can be drawn, not at the display's rate, as on the desktop.
const uncappedSwitches = ["--disable-frame-rate-limit", "--disable-gpu-vsync"];

export async function openMeadow(url, { width = 1024, height = 768, uncapped = false, timeout = 120000 } = {}) {
  // A fresh profile every time: playwright starts Chromium with a new
  // temporary user data directory and removes it on close.
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: uncapped ? [...switches, ...uncappedSwitches] : switches,
    timeout,
  });
  try {
    const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
    const page = await context.newPage();
    const log = [];
    page.on("console", (message) => log.push(message.text()));
    page.on("pageerror", (error) => log.push(`page error: ${error.message}`));
    await page.goto(url, { timeout });
    await page.waitForFunction(() => window.verdantaFrames >= 2, null, { timeout, polling: 100 });
    return { browser, page, log };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

// Resolves once the page has drawn `count` more frames.
export async function frames(page, count, timeout = 120000) {
  const start = await page.evaluate(() => window.verdantaFrames);
  await page.waitForFunction((until) => window.verdantaFrames >= until, start + count, { timeout, polling: 50 });
}
