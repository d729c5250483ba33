// What both pages share: requests to the server, building elements (text is
// always set as text, never as markup), numbers, and the 3D previews.
'use strict';

const LU = {};

LU.api = async function (path, options) {
  const init = Object.assign({ credentials: 'same-origin', cache: 'no-store' }, options || {});
  if (init.json !== undefined) {
    init.method = init.method || 'POST';
    init.headers = Object.assign({ 'Content-Type': 'application/json' }, init.headers || {});
    init.body = JSON.stringify(init.json);
    delete init.json;
  }
  const response = await fetch(path, init);
  const type = response.headers.get('Content-Type') || '';
  const body = type.indexOf('application/json') === 0 ? await response.json() : null;
  if (!response.ok) {
    const error = new Error((body && body.error) || ('the server answered ' + response.status));
    error.body = body;
    throw error;
  }
  return body;
};

// An element with attributes and children; strings become text nodes.
LU.el = function (tag, attributes, children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'text') element.textContent = String(value);
    else if (key === 'class') element.className = value;
    else if (key === 'style') element.style.cssText = value;  // through the object model: no inline style
    else if (key.startsWith('on')) element.addEventListener(key.slice(2), value);
    else element.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of [].concat(children || [])) {
    if (child === undefined || child === null) continue;
    element.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
  }
  return element;
};

LU.clear = function (element) {
  while (element.firstChild) element.removeChild(element.firstChild);
};

LU.mm = function (value) {
  if (typeof value !== 'number' || !isFinite(value)) return '?';
  const rounded = Math.abs(value) >= 100 ? value.toFixed(0) : Math.abs(value) >= 10 ? value.toFixed(1) : value.toFixed(2);
  return rounded.replace(/\.?0+$/, '') || '0';
};

LU.box = function (box) {
  return box.map(LU.mm).join(' × ') + ' mm';
};

LU.holes = function (part) {
  if (part.holes === null || part.holes === undefined) return 'holes unknown (mesh)';
  if (part.holes === 0) return 'no holes';
  const diameters = Array.from(new Set(part.holeDiameters.map(d => 'Ø' + LU.mm(d)))).sort();
  return part.holes + (part.holes === 1 ? ' hole' : ' holes') + ' (' + diameters.join(', ') + ')';
};

// Holes of the light specs, alike ones counted together: "7: 6 × Ø8.97, 7.64 deep; 1 × Ø26, 12.8 deep".
LU.holeSummary = function (holes) {
  if (!holes || holes.length === 0) return 'none';
  const groups = new Map();
  for (const h of holes) {
    const key = 'Ø' + LU.mm(h.diameter) + ', ' + LU.mm(h.depth) + ' deep';
    groups.set(key, (groups.get(key) || 0) + 1);
  }
  const parts = [...groups.entries()].sort((a, b) => b[1] - a[1]).map(([key, count]) => count + ' × ' + key);
  return holes.length + ': ' + parts.slice(0, 4).join('; ') + (parts.length > 4 ? '; …' : '');
};

LU.status = function (text, kind) {
  const status = document.getElementById('status');
  if (!status) return;
  status.textContent = text || '';
  status.className = 'status' + (kind ? ' ' + kind : '');
};

// ---- 3D previews (three.js, its glTF loader and orbit controls) ----

LU.fetchPreview = async function (url) {
  const response = await fetch(url, { credentials: 'same-origin', cache: 'no-store' });
  if (!response.ok) {
    let message = 'no preview';
    try { message = (await response.json()).error || message; } catch (e) { /* not JSON */ }
    throw new Error(message);
  }
  const buffer = await response.arrayBuffer();
  return new Promise((resolve, reject) => {
    new THREE.GLTFLoader().parse(buffer, '', gltf => resolve(gltf.scene), reject);
  });
};

LU.stage = function (renderer) {
  if ('outputEncoding' in renderer && THREE.sRGBEncoding !== undefined) renderer.outputEncoding = THREE.sRGBEncoding;
  else renderer.gammaOutput = true;
  const scene = new THREE.Scene();
  // Light from above and in front, softer from below: every face of a flat-shaded part differs.
  scene.add(new THREE.HemisphereLight(0xffffff, 0x5b6270, 0.65));
  const key = new THREE.DirectionalLight(0xffffff, 0.95);
  key.position.set(1, 2, 1.5);
  scene.add(key);
  const fill = new THREE.DirectionalLight(0xdfe8ff, 0.35);
  fill.position.set(-1.5, -0.5, -1);
  scene.add(fill);
  const camera = new THREE.PerspectiveCamera(35, 1, 0.0001, 100);
  return { scene, camera };
};

// Puts `model` in the middle of the view, seen from above at an angle.
LU.frame = function (camera, model, controls) {
  const box = new THREE.Box3().setFromObject(model);
  const centre = box.getCenter(new THREE.Vector3());
  const size = box.getSize(new THREE.Vector3()).length() || 1;
  model.position.sub(centre);
  const distance = size / (2 * Math.tan((camera.fov * Math.PI) / 360)) * 1.05;
  camera.position.set(distance * 0.55, distance * 0.6, distance * 0.6);
  camera.near = size / 100;
  camera.far = size * 100;
  camera.updateProjectionMatrix();
  camera.lookAt(0, 0, 0);
  if (controls) {
    controls.target.set(0, 0, 0);
    controls.update();
  }
};

// The large, turnable view of one part.
LU.Viewer = class {
  constructor(canvas) {
    this.canvas = canvas;
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true, alpha: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    Object.assign(this, LU.stage(this.renderer));
    this.controls = new THREE.OrbitControls(this.camera, canvas);
    this.controls.enableDamping = false;
    this.controls.addEventListener('change', () => this.render());
    this.model = null;
    window.addEventListener('resize', () => this.render());
  }
  render() {
    const width = this.canvas.clientWidth || 300, height = this.canvas.clientHeight || 240;
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.renderer.render(this.scene, this.camera);
  }
  clear() {
    if (this.model) this.scene.remove(this.model);
    this.model = null;
    this.render();
  }
  async show(url) {
    const model = await LU.fetchPreview(url);
    if (this.model) this.scene.remove(this.model);
    this.model = model;
    this.scene.add(model);
    LU.frame(this.camera, model, this.controls);
    this.render();
    this.canvas.dataset.loaded = 'true';
  }
};

// Small still pictures of many parts, drawn one after the other with one renderer (a page may
// hold only a few WebGL contexts).
LU.Thumbnails = class {
  constructor(size) {
    this.size = size || 160;
    this.canvas = document.createElement('canvas');
    this.canvas.width = this.canvas.height = this.size;
    this.renderer = null;
    this.queue = Promise.resolve();
  }
  draw(url, image) {
    // Every preview loads at once (the server makes them side by side); the drawing takes the one
    // renderer in turn.
    const loading = LU.fetchPreview(url);
    loading.catch(() => {});
    this.queue = this.queue.then(async () => {
      try {
        const model = await loading;
        if (!this.renderer) {
          this.renderer = new THREE.WebGLRenderer({ canvas: this.canvas, antialias: true, preserveDrawingBuffer: true, alpha: true });
          this.renderer.setSize(this.size, this.size, false);
          Object.assign(this, LU.stage(this.renderer));
        }
        this.scene.add(model);
        LU.frame(this.camera, model);
        this.renderer.render(this.scene, this.camera);
        this.scene.remove(model);
        image.src = this.canvas.toDataURL('image/png');
        image.classList.add('drawn');
      } catch (error) {
        image.alt = error.message;
        image.classList.add('missing');
      }
    });
    return this.queue;
  }
};
