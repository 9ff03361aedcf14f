// Where the page puts the 320x200 picture, and at what scale: the window's own layout, so the page
// and the window show the same pixels for the same setting and size.
export const Width = 320;
export const Height = 200;

// The picture's shape on screen, width : height. A VGA monitor shows the 320x200 mode on a 4:3
// tube, so each pixel is 1.2 times as tall as it is wide; square pixels keep the mode's own 8:5.
function shapeOf(aspect) {
  return aspect === 'square' ? { across: Width, down: Height } : { across: 4, down: 3 };
}

function centred(width, height, areaWidth, areaHeight) {
  return {
    x: Math.floor((width - areaWidth) / 2), y: Math.floor((height - areaHeight) / 2),
    width: areaWidth, height: areaHeight,
  };
}

// The largest area of the picture's shape that fits width x height (whole pixels), centred.
export function fitPicture(width, height, aspect) {
  const shape = shapeOf(aspect);
  let areaWidth = width;
  let areaHeight = height;
  if (width * shape.down >= height * shape.across) {
    areaWidth = Math.min(width, Math.floor((height * shape.across + Math.floor(shape.down / 2)) /
      shape.down));
  } else {
    areaHeight = Math.min(height, Math.floor((width * shape.down + Math.floor(shape.across / 2)) /
      shape.across));
  }
  return centred(width, height, areaWidth, areaHeight);
}

// The whole multiples [across, down] that fit and come closest to the pixel's shape (the VGA's 5
// wide by 6 tall at 4:3, closeness measured as a ratio; the largest of equally close ones), or
// null when not even 1x1 fits.
function chooseMultiples(width, height, aspect) {
  const maxAcross = Math.floor(width / Width);
  const maxDown = Math.floor(height / Height);
  if (maxAcross < 1 || maxDown < 1) {
    return null;
  }
  if (aspect === 'square') {
    const m = Math.min(maxAcross, maxDown);
    return [m, m];
  }
  const tall = 6 / 5;
  let best = 0;
  let chosen = null;
  for (let a = 1; a <= maxAcross; ++a) {
    for (let d = 1; d <= maxDown; ++d) {
      const off = Math.abs(Math.log(d / a / tall));
      if (chosen === null || off < best - 1e-12 ||
          (Math.abs(off - best) <= 1e-12 && a * d > chosen[0] * chosen[1])) {
        best = off;
        chosen = [a, d];
      }
    }
  }
  return chosen;
}

// The layout on an output of width x height device pixels: the target area, and the whole
// multiples the picture is drawn at before it is shown there (sharp: the next ones at or above
// the target's scale, smoothed down to it; integer: the target's own; 0 for nearest, and for
// integer on an output smaller than 320x200, which falls back to nearest).
export function placePicture(width, height, scale, aspect) {
  const placed = { ...fitPicture(width, height, aspect), scaleX: 0, scaleY: 0 };
  if (scale === 'sharp') {
    placed.scaleX = Math.max(1, Math.ceil(placed.width / Width));
    placed.scaleY = Math.max(1, Math.ceil(placed.height / Height));
  } else if (scale === 'integer') {
    const multiples = chooseMultiples(width, height, aspect);
    if (multiples) {
      Object.assign(placed, centred(width, height, multiples[0] * Width, multiples[1] * Height));
      [placed.scaleX, placed.scaleY] = multiples;
    }
  }
  return placed;
}
