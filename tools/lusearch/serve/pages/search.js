// The search page: the selected part (a catalogue part or an uploaded file) goes
// through the library's query flow on the server; the page receives the
// signature query and the upload message, as the search service's page does,
// and sends them to the search service for the most similar catalogue parts.
'use strict';

(function () {
  const state = { info: null, selection: null, viewer: null, thumbnails: new LU.Thumbnails(168), searching: 0 };
  const $ = id => document.getElementById(id);

  function specRow(list, term, value) {
    list.appendChild(LU.el('dt', { text: term }));
    list.appendChild(LU.el('dd', { text: value }));
  }

  function showSpecs(answer) {
    const specs = answer.specs;
    const list = $('selected-specs');
    LU.clear(list);
    specRow(list, 'Box', LU.box(specs.box.size));
    specRow(list, 'Origin', '(' + specs.box.origin.map(LU.mm).join(', ') + ')');
    const holes = specs.holes || [];
    specRow(list, 'Holes', answer.format === 'STL' ? 'unknown (a mesh)' : LU.holeSummary(holes));
    for (const axis of ['x', 'y', 'z']) {
      const s = specs.sections[axis];
      specRow(list, 'Section ⟂ ' + axis, s ? LU.mm(s[2] - s[0]) + ' × ' + LU.mm(s[3] - s[1]) + ' mm' : 'none');
    }
    const messages = $('selected-messages');
    LU.clear(messages);
    specRow(messages, 'Signature query', answer.query.length + ' characters of JSON');
    specRow(messages, 'Upload message', answer.upload.key + ', ' + answer.upload.message.length + ' characters of Base64');
    specRow(messages, 'Derivation', (answer.derivationSeconds * 1000).toFixed(0) + ' ms');
  }

  async function showSelection(answer) {
    state.selection = answer;
    $('selected-name').textContent = answer.selection.name;
    showSpecs(answer);
    $('viewer-note').textContent = 'Loading the preview…';
    try {
      await state.viewer.show(answer.preview);
      $('viewer-note').textContent = 'Drag to turn, scroll to zoom';
    } catch (error) {
      state.viewer.clear();
      $('viewer-note').textContent = 'No preview: ' + error.message;
    }
  }

  async function select(request, description) {
    LU.status('Deriving ' + description + ' through the query flow…', 'busy');
    try {
      const answer = await LU.api(request.upload ? request.upload : '/api/select',
        request.upload ? { method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: request.body }
          : { json: request });
      const shown = showSelection(answer);
      await search();
      await shown;
    } catch (error) {
      LU.status(error.message, 'error');
    }
  }

  function filters() {
    const form = $('filters');
    const out = {};
    for (const element of form.elements) {
      if (!element.name || element.value === '') continue;
      out[element.name] = element.name === 'name' ? element.value : Number(element.value);
    }
    return out;
  }

  function resultCard(part, rank) {
    const image = LU.el('img', { class: 'thumb', alt: 'Preview of ' + part.name, width: 168, height: 168 });
    const same = state.selection && state.selection.selection.part === part.id;
    const card = LU.el('li', { class: 'card result' + (same ? ' same' : ''), 'data-id': part.id }, [
      LU.el('div', { class: 'thumb-frame' }, [image, LU.el('span', { class: 'rank', text: String(rank) })]),
      LU.el('div', { class: 'card-body' }, [
        LU.el('div', { class: 'result-name', title: part.name, text: part.name }),
        LU.el('div', { class: 'result-box', text: LU.box(part.box) }),
        LU.el('div', { class: 'result-holes', text: LU.holes(part) }),
        LU.el('div', { class: 'score' }, [
          LU.el('span', { class: 'meter' }, [LU.el('span', { class: 'fill', style: 'width:' + Math.round(part.similarity * 100) + '%' })]),
          LU.el('span', { class: 'result-score', text: (part.similarity * 100).toFixed(0) + ' %' }),
        ]),
        same ? LU.el('div', { class: 'badge', text: 'the selected part' }) : null,
      ]),
    ]);
    card.addEventListener('click', () => select({ part: part.id }, part.name));
    state.thumbnails.draw('/api/parts/' + part.id + '/preview', image);
    return card;
  }

  async function search() {
    if (!state.selection) return;
    const ticket = ++state.searching;
    LU.status('Searching…', 'busy');
    try {
      const answer = await LU.api('/api/search', {
        json: {
          query: state.selection.query, upload: state.selection.upload, selection: state.selection.selection.id,
          filters: filters(), top: 20,
        },
      });
      if (ticket !== state.searching) return;
      const list = $('results');
      LU.clear(list);
      answer.results.forEach((part, i) => list.appendChild(resultCard(part, i + 1)));
      $('results-count').textContent = answer.results.length + ' of ' + answer.catalogue + ' catalogue parts, ' +
        answer.milliseconds.toFixed(1) + ' ms';
      LU.status(answer.results.length ? '' : 'No catalogue part passes the filters.', answer.results.length ? '' : 'note');
      document.body.dataset.results = String(answer.results.length);
    } catch (error) {
      if (ticket === state.searching) LU.status(error.message, 'error');
    }
  }

  async function fillParts() {
    const answer = await LU.api('/api/parts?limit=200&name=' + encodeURIComponent($('part-filter').value));
    const select = $('part-select');
    LU.clear(select);
    for (const part of answer.parts) select.appendChild(LU.el('option', { value: part.id, text: part.name + ' — ' + LU.box(part.box) }));
    if (answer.total > answer.parts.length) select.appendChild(LU.el('option', { disabled: true, text: '… ' + (answer.total - answer.parts.length) + ' more: filter by name' }));
  }

  function upload(file) {
    if (!file) return;
    if (file.size > state.info.uploadLimit) {
      LU.status(file.name + ' is larger than the upload limit (' + (state.info.uploadLimit >> 20) + ' MB).', 'error');
      return;
    }
    select({ upload: '/api/upload?name=' + encodeURIComponent(file.name), body: file }, file.name);
  }

  async function start() {
    state.viewer = new LU.Viewer($('selected-canvas'));
    state.viewer.render();
    try {
      state.info = await LU.api('/api/info');
      $('catalogue-link').href = state.info.cataloguePage;
      $('upload-limit').textContent = 'At most ' + (state.info.uploadLimit >> 20) + ' MB.';
      await fillParts();
    } catch (error) {
      LU.status(error.message, 'error');
      return;
    }
    $('part-filter').addEventListener('input', () => fillParts().catch(error => LU.status(error.message, 'error')));
    $('part-select').addEventListener('change', event => {
      const option = event.target.selectedOptions[0];
      if (option) select({ part: Number(option.value) }, option.textContent);
    });
    $('upload-input').addEventListener('change', event => upload(event.target.files[0]));
    $('filters').addEventListener('submit', event => { event.preventDefault(); search(); });
    $('filters').addEventListener('reset', () => setTimeout(search, 0));
    // The catalogue page's round trip: an imported part, or a catalogue part, to search from.
    const wanted = /^#(import|part)=([0-9]+)$/.exec(location.hash);
    if (wanted) {
      const request = {};
      request[wanted[1]] = Number(wanted[2]);
      select(request, wanted[1] === 'import' ? 'the imported part' : 'the part');
    } else {
      LU.status('Pick a catalogue part or upload a part file to find similar parts.', 'note');
    }
  }

  document.addEventListener('DOMContentLoaded', start);
})();
