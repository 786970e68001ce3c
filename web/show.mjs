// Serves the built meadow on 127.0.0.1, opens it in headless Chromium, lets
// it run until the start-up letters have grown in and saves a screenshot.
//   node web/show.mjs <site folder> <screenshot.png> [frames, default 40]
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";

import { frames, openMeadow } from "./browser.mjs";
import { serve } from "./serve.mjs";

const [site, shot, count = "40"] = process.argv.slice(2);
if (!shot) {
  console.error("usage: node show.mjs <site folder> <screenshot.png> [frames]");
  process.exit(2);
}
const { server, url } = await serve(site);
console.log(`web: serving ${resolve(site)} at ${url}`);
let browser;
try {
  let page;
  let renderer;
  ({ browser, page, renderer } = await openMeadow(url, { width: 1024, height: 768 }));
  console.log(`web: headless Chromium shows the meadow with WebGL 2 on ${renderer}; waiting ${count} frames`);
  await frames(page, Number(count), 600000);
  mkdirSync(dirname(resolve(shot)), { recursive: true });
  await page.screenshot({ path: shot });
  console.log(`web: screenshot saved to ${resolve(shot)}`);
} finally {
  await browser?.close();
  server.close();
}
