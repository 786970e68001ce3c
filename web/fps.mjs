// Frame rate of the built meadow in headless Chromium at 1024 x 768, frames
// uncapped (no display rate), after the start-up frames.
//   node web/fps.mjs <site folder> [seconds, default 10]
// Prints "<frames per second> <ms per frame in the program's frame callback>".
import { frames, openMeadow } from "./browser.mjs";
import { serve } from "./serve.mjs";

const [site, seconds = "10"] = process.argv.slice(2);
const { server, url } = await serve(site);
const { browser, page } = await openMeadow(url, { width: 1024, height: 768, uncapped: true });
try {
  await frames(page, 15);  // past the start-up sequence's loading
  const read = () => page.evaluate(() => [window.verdantaFrames, window.verdantaFrameMs, performance.now()]);
  const [f0, busy0, t0] = await read();
  const [f1, busy1, t1] = await page.evaluate(
    (ms) => new Promise((done) => setTimeout(() => done([window.verdantaFrames, window.verdantaFrameMs, performance.now()]), ms)),
    Number(seconds) * 1000);
  console.log(`${((f1 - f0) / ((t1 - t0) / 1000)).toFixed(3)} ${((busy1 - busy0) / Math.max(1, f1 - f0)).toFixed(1)}`);
} finally {
  await browser.close();
  server.close();
}
