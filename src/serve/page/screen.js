// The lesson's 40 x 25 screen as the page knows it, from the server's binary
// messages, drawn as the PC drew it: 8 x 8 glyphs of code page 437, white on
// the background colour, in a 320 x 200 picture shown at 4:3.
import { glyphs, unicode, palette, textColour, pictureWidth, pictureHeight, aspectWidth, aspectHeight } from "./code_page.js";
import { rows, columns, kindScreen, flagWholeScreen, flagBackground, flagCursor } from "./wire.js";

export { rows, columns, kindBeep } from "./wire.js";

function rgb(hex) {
  const value = parseInt(hex.slice(1), 16);
  return [value >> 16, (value >> 8) & 255, value & 255];
}

const colours = palette.map(rgb);
const white = rgb(textColour);

export class Screen {
  constructor() {
    this.cells = new Uint8Array(rows * columns).fill(32);
    this.background = 0;
    this.cursorRow = 0;
    this.cursorColumn = 0;
  }

  // Applies one screen message; false for one that is not well formed.
  apply(bytes) {
    let at = 0;
    const take = () => (at < bytes.length ? bytes[at++] : -1);
    if (take() !== kindScreen) return false;
    const flags = take();
    if (flags < 0 || flags & ~(flagWholeScreen | flagBackground | flagCursor)) return false;
    const next = { cells: this.cells.slice(), background: this.background, row: this.cursorRow, column: this.cursorColumn };
    if (flags & flagBackground) {
      next.background = take();
      if (next.background < 0 || next.background > 15) return false;
    }
    if (flags & flagCursor) {
      next.row = take();
      next.column = take();
      if (next.row < 0 || next.column < 0 || next.row > rows || next.column > columns) return false;
    }
    if (flags & flagWholeScreen) {
      if (bytes.length - at !== rows * columns) return false;
      next.cells.set(bytes.subarray(at));
    } else {
      while (at < bytes.length) {
        const row = take(), column = take(), length = take();
        if (row < 1 || row > rows || column < 1 || length < 1 || column + length - 1 > columns) return false;
        if (at + length > bytes.length) return false;
        next.cells.set(bytes.subarray(at, at + length), (row - 1) * columns + column - 1);
        at += length;
      }
    }
    this.cells = next.cells;
    this.background = next.background;
    this.cursorRow = next.row;
    this.cursorColumn = next.column;
    return true;
  }

  rowText(row) {
    let text = "";
    for (let column = 0; column < columns; column++) text += String.fromCodePoint(unicode[this.cells[(row - 1) * columns + column]]);
    return text;
  }

  text() {
    const lines = [];
    for (let row = 1; row <= rows; row++) lines.push(this.rowText(row));
    return lines.join("\n");
  }

  // Paints the 320 x 200 picture into an ImageData of that size.
  paint(image) {
    const pixels = image.data;
    const [br, bg, bb] = colours[this.background & 15];
    for (let i = 0; i < pixels.length; i += 4) {
      pixels[i] = br;
      pixels[i + 1] = bg;
      pixels[i + 2] = bb;
      pixels[i + 3] = 255;
    }
    const set = (x, y) => {
      const i = (y * pictureWidth + x) * 4;
      pixels[i] = white[0];
      pixels[i + 1] = white[1];
      pixels[i + 2] = white[2];
    };
    for (let row = 0; row < rows; row++) {
      for (let column = 0; column < columns; column++) {
        const glyph = this.cells[row * columns + column] * 8;
        for (let y = 0; y < 8; y++) {
          const bits = glyphs[glyph + y];
          if (bits === 0) continue;
          for (let x = 0; x < 8; x++) if (bits & (0x80 >> x)) set(column * 8 + x, row * 8 + y);
        }
      }
    }
    // The line input's cursor: an underline in its cell's last pixel row.
    if (this.cursorRow > 0) {
      for (let x = 0; x < 8; x++) set((this.cursorColumn - 1) * 8 + x, (this.cursorRow - 1) * 8 + 7);
    }
  }
}

// Draws screens into canvases of any size, through a picture of the PC's own
// 320 x 200; one painter serves any number of canvases.
export class ScreenPainter {
  constructor() {
    this.picture = document.createElement("canvas");
    this.picture.width = pictureWidth;
    this.picture.height = pictureHeight;
    this.context = this.picture.getContext("2d");
    this.image = this.context.createImageData(pictureWidth, pictureHeight);
  }

  draw(screen, canvas) {
    screen.paint(this.image);
    this.context.putImageData(this.image, 0, 0);
    const target = canvas.getContext("2d");
    target.imageSmoothingEnabled = false;
    target.drawImage(this.picture, 0, 0, canvas.width, canvas.height);
  }
}

// How much of the room a whole factor may leave unused before the screen takes
// the room's own size instead.
const wholeFactorShare = 0.85;

// The size in device pixels of the screen that `fitScreen` gives that room.
export function screenSize(roomWidth, roomHeight, ratio = 1) {
  const fits = Math.max(Math.min((roomWidth * ratio) / aspectWidth, (roomHeight * ratio) / aspectHeight), 0.25);
  const whole = Math.floor(fits);
  const factor = whole >= 1 && whole >= fits * wholeFactorShare ? whole : fits;
  return { width: Math.round(aspectWidth * factor), height: Math.round(aspectHeight * factor) };
}

// Sizes a canvas to the largest 320 x 240 that fits the room (CSS pixels, each
// `ratio` device pixels): by a whole factor of device pixels where that loses
// little room, else by the room's own factor; its picture is drawn pixel for
// pixel, the nearest one, so that it never blurs. True when its size changed.
export function fitScreen(canvas, roomWidth, roomHeight, ratio = 1) {
  const { width, height } = screenSize(roomWidth, roomHeight, ratio);
  canvas.style.width = width / ratio + "px";
  canvas.style.height = height / ratio + "px";
  if (canvas.width === width && canvas.height === height) return false;
  canvas.width = width;
  canvas.height = height;
  return true;
}
