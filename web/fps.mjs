// Frame rate of the built meadow in headless Chromium at 1024 x 768, frames
// uncapped (no display rate), after the start-up frames.
//   node web/fps.mjs <site folder> [seconds, default 10] [renderer: mesa or swiftshader]
// Prints "<frames per second> <ms in the program's frame callback, median
// of the measured frames> <WebGL renderer string>".
import { frames, openMeadow } from "./browser.mjs";
import { serve } from "./serve.mjs";

const [site, seconds = "10", renderer] = process.argv.slice(2);
const { server, url } = await serve(site);
const meadow = await openMeadow(url, { width: 1024, height: 768, uncapped: true, renderer });
const { browser, page } = meadow;
try {
  await frames(page, 15);  // past the start-up sequence's loading
  const [f0, t0] = await page.evaluate(() => {
    window.verdantaFrameTimes.length = 0;
    return [window.verdantaFrames, performance.now()];
  });
  const [f1, t1, times] = await page.evaluate(
    (ms) => new Promise((done) => setTimeout(() => done([window.verdantaFrames, performance.now(), window.verdantaFrameTimes]), ms)),
    Number(seconds) * 1000);
  times.sort((a, b) => a - b);
  const median = times.length ? times[Math.floor(times.length / 2)] : 0;
  console.log(`${((f1 - f0) / ((t1 - t0) / 1000)).toFixed(3)} ${median.toFixed(1)} ${meadow.renderer}`);
} finally {
  await browser.close();
  server.close();
}
