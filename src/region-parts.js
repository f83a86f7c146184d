// TovraRegionParts: the places that comment numbers and region frames go by (see imgregion.js),
// over a long body drawn in parts (doc-body.js): the parts in the body are read as they are, the
// others from their markup once, so that every comment is numbered as in the body drawn whole and
// the frame of a picture far down can be brought in with its part.
/* global TovraDocBody, TovraImgRegion, convertFileSrc, resolveAssetPath */
(function (root) {
  'use strict';

  // A part whose text holds none of these has no image, HTML figure or highlight to read.
  const MAY_HOLD = /!\[|<(?:img|div|figure|svg|mark)\b/i;

  // A copy of an image of a part out of the body, for a comment card's crop of its region: from its
  // address in the page (a local file's as the body would show it).
  function pictureOf(img) {
    if (img.tagName !== 'IMG') return undefined;
    const written = img.getAttribute('src') || '';
    const local = img.hasAttribute('data-md-src') ? null : resolveAssetPath(written);
    const address = img.hasAttribute('data-md-src') ? img.src : local ? convertFileSrc(local) : written;
    return () => {
      const picture = new Image();
      picture.src = address;
      return picture;
    };
  }

  // The places of each part not in the body, by part, without their elements.
  const known = new WeakMap();

  function placesOfPart(windowed, part) {
    if (windowed.isShown(part.index)) return TovraImgRegion.placesIn(windowed.nodesOf(part.index));
    let places = known.get(part);
    if (!places) {
      places = MAY_HOLD.test(windowed.sourceOf(part.index))
        ? TovraImgRegion.placesIn(windowed.nodesOf(part.index)).map((place) => Object.assign({}, place, { el: null, picture: pictureOf(place.el) }))
        : [];
      known.set(part, places);
    }
    return places;
  }

  // The places of the long body shown in `viewer`, one list per part; undefined for a body drawn
  // whole.
  function places(viewer) {
    const windowed = TovraDocBody.of(viewer);
    return windowed ? windowed.parts.map((part) => placesOfPart(windowed, part)) : undefined;
  }

  // Brings in the part that holds the element of `region`; answers the places afterwards.
  function reach(viewer, region) {
    const windowed = TovraDocBody.of(viewer);
    if (!windowed) return undefined;
    const pieces = places(viewer);
    const place = TovraImgRegion.placeOf(viewer, region, pieces);
    const index = place ? pieces.findIndex((list) => list.includes(place)) : -1;
    if (index < 0 || windowed.isShown(index)) return pieces;
    windowed.bring(index, true);
    return places(viewer);
  }

  root.TovraRegionParts = { places, reach };
})(window);
