// TovraRegionParts: the places that comment numbers and region frames go by (see imgregion.js),
// over a long body drawn in parts (doc-body.js): the parts in the body are read as they are, the
// others from their markup once, so that every comment is numbered as in the body drawn whole and
// the frame of a picture far down can be brought in with its part.
/* global TovraDocBody, TovraImgRegion, convertFileSrc, resolveAssetPath */
(function (root) {
  'use strict';

  // What the places are read for: `comments` refer to highlights always, to images and to HTML
  // figures only through their regions; without comments, to everything. A part whose text holds
  // nothing wanted is not read.
  function wantedBy(comments) {
    const regions = comments ? comments.filter((c) => c && c.region && typeof c.region.src === 'string').map((c) => c.region.src) : null;
    const images = !regions || regions.some((src) => !TovraImgRegion.isHtmlKey(src));
    const figures = !regions || regions.some((src) => TovraImgRegion.isHtmlKey(src));
    const kinds = ['<mark\\b'].concat(images ? ['!\\[', '<img\\b'] : [], figures ? ['<(?:div|figure|svg)\\b'] : []);
    return { key: (images ? 'i' : '') + (figures ? 'f' : ''), test: new RegExp(kinds.join('|'), 'i') };
  }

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

  // The places of each part not in the body, by part and by what was wanted, without their elements.
  const known = new WeakMap();

  function placesOfPart(windowed, part, wanted) {
    if (windowed.isShown(part.index)) return TovraImgRegion.placesIn(windowed.nodesOf(part.index));
    if (!known.has(part)) known.set(part, new Map());
    const byWanted = known.get(part);
    let places = byWanted.get(wanted.key);
    if (!places) {
      places = wanted.test.test(windowed.sourceOf(part.index))
        ? TovraImgRegion.placesIn(windowed.nodesOf(part.index)).map((place) => Object.assign({}, place, { el: null, picture: pictureOf(place.el) }))
        : [];
      byWanted.set(wanted.key, places);
    }
    return places;
  }

  // The places of the long body shown in `viewer`, one list per part, as far as `comments` refer
  // to them (see wantedBy); undefined for a body drawn whole.
  function places(viewer, comments) {
    const windowed = TovraDocBody.of(viewer);
    if (!windowed) return undefined;
    const wanted = wantedBy(comments);
    return windowed.parts.map((part) => placesOfPart(windowed, part, wanted));
  }

  // Brings in the part that holds the element of `region`; answers the places afterwards.
  function reach(viewer, region) {
    const windowed = TovraDocBody.of(viewer);
    if (!windowed) return undefined;
    const comments = [{ region }];
    const pieces = places(viewer, comments);
    const place = TovraImgRegion.placeOf(viewer, region, pieces);
    const index = place ? pieces.findIndex((list) => list.includes(place)) : -1;
    if (index < 0 || windowed.isShown(index)) return pieces;
    windowed.bring(index, true);
    return places(viewer, comments);
  }

  root.TovraRegionParts = { places, reach };
})(window);
