// The meadow built for the browser, in headless Chromium, driven with real
// input events through the DevTools protocol and judged from screenshots by
// the desktop end-to-end tests' screen_judge: ground and blades; a, b, c after
// the start-up frames; wind near the pointer's path and calm far from it; a
// key bringing its letter into the next third; Caps Lock as on the desktop.
// Waits by watching frames and screenshots, never by the clock.
//   node meadow_web.mjs <site folder> <screen_judge binary> <letter picture folder>
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { frames, openMeadow } from "../../web/browser.mjs";
import { serve } from "../../web/serve.mjs";

const [site, judgeBinary, letters] = process.argv.slice(2);
if (!letters) {
  console.error("usage: node meadow_web.mjs <site folder> <screen_judge binary> <letter picture folder>");
  process.exit(2);
}
const work = mkdtempSync(join(tmpdir(), "verdanta-web-"));
const width = 1024, height = 768;
const picture = (letter) => join(letters, `${letter}.tiff`);

let browser, server, page, log = [];
let failed = false;

function fail(what) {
  throw new Error(what);
}

// A screenshot of the page as binary PPM, what screen_judge reads.
async function shot(name) {
  const png = join(work, `${name}.png`), ppm = join(work, `${name}.ppm`);
  await page.screenshot({ path: png });
  const converted = spawnSync("pngtopnm", [png], { maxBuffer: 64 << 20 });
  if (converted.status !== 0) fail(`pngtopnm: ${converted.stderr}`);
  writeFileSync(ppm, converted.stdout);
  return ppm;
}

function judge(...args) {
  const run = spawnSync(judgeBinary, args, { encoding: "utf8" });
  if (run.status === 2 || run.error) fail(`screen_judge ${args[0]}: ${run.stderr || run.error}`);
  return { ok: run.status === 0, said: run.stdout.trim() };
}

// Looks at fresh screenshots, at least a frame apart, until the judge agrees;
// gives up after `budget` frames.
async function until(what, budget, makeArgs) {
  const start = await page.evaluate(() => window.verdantaFrames);
  let verdict;
  for (;;) {
    const file = await shot("now");
    verdict = judge(...makeArgs(file));
    if (verdict.ok) {
      console.log(verdict.said);
      return file;
    }
    if ((await page.evaluate(() => window.verdantaFrames)) - start > budget) break;
    await frames(page, 1);
  }
  console.log(verdict.said);
  fail(what);
}

// Two screenshots `gap` frames apart that barely differ: the meadow is at rest.
async function untilStill(name, gap, budget) {
  const start = await page.evaluate(() => window.verdantaFrames);
  let before = await shot(`${name}.before`);
  for (;;) {
    await frames(page, gap);
    const after = await shot(name);
    if (judge("still", before, after).ok) return after;
    if ((await page.evaluate(() => window.verdantaFrames)) - start > budget) fail(`the meadow did not settle (${name})`);
    before = await shot(`${name}.before`);
  }
}

try {
  let url;
  ({ server, url } = await serve(site));
  let renderer;
  ({ browser, page, log, renderer } = await openMeadow(url, { width, height }));
  console.log(`WebGL 2 on ${renderer}`);

  // The canvas fills the window, one canvas pixel per CSS pixel.
  const box = await page.evaluate(() => {
    const c = document.querySelector("canvas");
    const r = c.getBoundingClientRect();
    return [c.width, c.height, r.width, r.height];
  });
  if (box.join() !== [width, height, width, height].join()) fail(`the canvas is ${box} in a ${width} x ${height} window`);

  // a, b and c come in by themselves, and the meadow shows everywhere.
  await until("a, b, c did not show", 150, (f) => ["letters", f, picture("a"), picture("b"), picture("c")]);
  const calm = await untilStill("calm", 3, 150);
  const meadow = judge("meadow", calm);
  console.log(meadow.said);
  if (!meadow.ok) fail("no meadow on the screen");
  // The start-up read c, b and a from the page's working directory and nothing failed.
  for (const letter of "abc")
    if (!log.includes(`[image_basic::file_read_tiff] ${letter}.tiff(little endian)...`))
      fail(`${letter}.tiff was not read: ${log.join(" | ")}`);
  const errors = log.filter((line) => /error|abort/i.test(line) && !/GL Driver Message/.test(line));
  if (errors.length) fail(`the page reported: ${errors.join(" | ")}`);

  // A walk through the grass in small steps from the bottom-left corner
  // (where the meadow believes the pointer starts), resting at (250, 517).
  await page.mouse.move(0, height - 1);
  for (let i = 0; i <= 250; i += 10) await page.mouse.move(i, height - 1 - i);
  await until("the pointer made no local wind", 40, (f) => ["wind", calm, f, "250", "535"]);

  // The first key after the start-up brings its letter into the left third,
  // where a stood; the other thirds keep b and c.
  await page.keyboard.press("l");
  const l = await until("l did not replace a", 150, (f) => ["better", f, "0", picture("l"), picture("a")]);
  const kept = judge("letters", l, picture("l"), picture("b"), picture("c"));
  console.log(kept.said);
  if (!kept.ok) fail("the key cost b or c");
  if (!log.includes("[image_basic::file_read_tiff] l.tiff(little endian)...")) fail("l.tiff was not read");

  // Caps Lock: the desktop's GLUT gives the character typed, so with Caps
  // Lock on, a loads A.tiff, and Shift with it loads a.tiff again. The
  // DevTools protocol carries no Caps Lock state, so the letter keys arrive
  // as a keyboard with Caps Lock on sends them: key "A" without Shift, key
  // "a" with Shift.
  const cdp = await page.context().newCDPSession(page);
  const capsLocked = async (key, shift) => {
    const event = { key, code: "KeyA", windowsVirtualKeyCode: 65, modifiers: shift ? 8 : 0 };
    await cdp.send("Input.dispatchKeyEvent", { type: "keyDown", text: key, unmodifiedText: key, ...event });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...event });
  };
  const reads = (letter) => log.filter((line) => line === `[image_basic::file_read_tiff] ${letter}.tiff(little endian)...`).length;
  const before = { a: reads("a"), A: reads("A") };
  await page.keyboard.press("CapsLock");
  await capsLocked("A", false);
  await frames(page, 3);
  if (reads("A") !== before.A + 1 || reads("a") !== before.a) fail(`with Caps Lock, a read ${reads("A") - before.A} A.tiff and ${reads("a") - before.a} a.tiff, expected 1 and 0`);
  await capsLocked("a", true);
  await frames(page, 3);
  if (reads("a") !== before.a + 1 || reads("A") !== before.A + 1) fail(`with Caps Lock, Shift+a read ${reads("a") - before.a} a.tiff and ${reads("A") - before.A - 1} A.tiff, expected 1 and 0`);
  console.log("meadow in the browser: ok");
} catch (error) {
  failed = true;
  console.error(`FAIL: ${error.message}`);
  if (log.length) console.error(`--- page console (last lines):\n${log.slice(-15).join("\n")}`);
} finally {
  await browser?.close();
  server?.close();
  if (!failed) rmSync(work, { recursive: true, force: true });
  else console.error(`screenshots kept in ${work}`);
}
process.exit(failed ? 1 : 0);
