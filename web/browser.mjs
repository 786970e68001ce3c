// Headless Chromium from Debian, driven through its DevTools protocol by
// playwright-core (which never downloads a browser of its own).
//   openMeadow(url, { width, height, uncapped, renderer })
//     -> { browser, page, log, renderer }
// The page is loaded at width x height CSS pixels (1 device pixel each) and
// waited for until the meadow has drawn its first frames; log collects the
// console lines (the program's standard output and error); renderer is the
// WebGL renderer string that the page got.
import { chromium } from "playwright-core";

export const chromiumPath = process.env.VERDANTA_CHROMIUM ?? "/usr/bin/chromium";

// Without the networking switches Chromium's own connections are refused on
// a closed network.
const switches = [
  "--no-sandbox", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync",
  // Frames keep coming when the page is not focused or visible.
  "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
  "--disable-backgrounding-occluded-windows",
];
// WebGL on the CPU, two ways. ANGLE on Mesa's OpenGL (llvmpipe without a GPU,
// the GPU where there is one) through EGL needs no display and draws the
// meadow about half as fast again as SwiftShader, Chromium's own CPU
// renderer, which works everywhere and stays the fallback.
const renderers = {
  mesa: ["--use-angle=gl-egl", "--ignore-gpu-blocklist"],
  swiftshader: ["--disable-gpu", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
};
// As fast as frames can be drawn, not at the display's rate, as on the desktop.
const uncappedSwitches = ["--disable-frame-rate-limit", "--disable-gpu-vsync"];

// The unmasked renderer string of a WebGL 2 context, or "" without one.
// Chromium gives WebGL on SwiftShader when the asked-for backend fails, and
// says so nowhere else.
function webglRenderer() {
  const gl = document.createElement("canvas").getContext("webgl2");
  if (!gl) return "";
  const info = gl.getExtension("WEBGL_debug_renderer_info");
  return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
}

// Starts Chromium with a renderer: "mesa" (ANGLE on Mesa, else SwiftShader),
// "swiftshader", or by default VERDANTA_WEBGL's choice or "mesa". Returns
// { browser, renderer } with the renderer string WebGL 2 got.
export async function launch({ uncapped = false, renderer, timeout = 120000 } = {}) {
  const wanted = renderer ?? process.env.VERDANTA_WEBGL ?? "mesa";
  if (!renderers[wanted]) throw new Error(`unknown renderer '${wanted}': mesa or swiftshader`);
  for (const name of wanted === "mesa" ? ["mesa", "swiftshader"] : [wanted]) {
    // A fresh profile every time: playwright starts Chromium with a new
    // temporary user data directory and removes it on close.
    const browser = await chromium.launch({
      executablePath: chromiumPath,
      headless: true,
      args: [...switches, ...renderers[name], ...(uncapped ? uncappedSwitches : [])],
      timeout,
    });
    let got = "";
    try {
      const page = await browser.newPage();
      got = await page.evaluate(webglRenderer);
      await page.close();
    } catch (error) {
      await browser.close();
      throw error;
    }
    if (got && (name !== "mesa" || !/swiftshader/i.test(got))) return { browser, renderer: got };
    await browser.close();
    if (name === "swiftshader") throw new Error("Chromium gives no WebGL 2, not even on SwiftShader");
  }
}

export async function openMeadow(url, { width = 1024, height = 768, uncapped = false, renderer, timeout = 120000 } = {}) {
  const started = await launch({ uncapped, renderer, timeout });
  const { browser } = started;
  try {
    const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
    const page = await context.newPage();
    const log = [];
    page.on("console", (message) => log.push(message.text()));
    page.on("pageerror", (error) => log.push(`page error: ${error.message}`));
    await page.goto(url, { timeout });
    await page.waitForFunction(() => window.verdantaFrames >= 2, null, { timeout, polling: 100 });
    return { browser, page, log, renderer: started.renderer };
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
