// The catalogue page: the parts of the catalogue by pages of previews, a part's
// detail, and Import, which goes through the import notification, Download and
// UnzipAndReturnFile on the server and shows the model file it brought back.
'use strict';

(function () {
  const pageSize = 24;
  const state = { info: null, offset: 0, total: 0, part: null, viewer: null, thumbnails: new LU.Thumbnails(168) };
  const $ = id => document.getElementById(id);

  function specRow(list, term, value) {
    list.appendChild(LU.el('dt', { text: term }));
    list.appendChild(LU.el('dd', { text: value }));
  }

  async function showPart(part) {
    state.part = part;
    $('detail-empty').hidden = true;
    $('detail-body').hidden = false;
    $('detail-name').textContent = part.name;
    const list = $('detail-specs');
    LU.clear(list);
    specRow(list, 'Box', LU.box(part.box));
    specRow(list, 'Holes', LU.holes(part));
    specRow(list, 'Format', part.format + ', ' + (part.bytes / 1024).toFixed(1) + ' KB');
    specRow(list, 'File', part.file);
    $('import-result').hidden = true;
    $('import-button').disabled = part.format !== 'STEP';
    $('import-button').title = part.format === 'STEP' ? '' : 'Only STEP parts are delivered by the import';
    $('search-from').href = state.info.searchPage + '#part=' + part.id;
    for (const card of document.querySelectorAll('#grid .card')) card.classList.toggle('chosen', Number(card.dataset.id) === part.id);
    $('viewer-note').textContent = 'Loading the preview…';
    try {
      await state.viewer.show('/api/parts/' + part.id + '/preview');
      $('viewer-note').textContent = 'Drag to turn, scroll to zoom';
    } catch (error) {
      state.viewer.clear();
      $('viewer-note').textContent = 'No preview: ' + error.message;
    }
  }

  async function importPart() {
    const part = state.part;
    if (!part) return;
    $('import-button').disabled = true;
    LU.status('Importing ' + part.name + '…', 'busy');
    const log = $('import-log');
    LU.clear(log);
    try {
      const answer = await LU.api('/api/import', { json: { part: part.id } });
      $('model-file').textContent = answer.modelFile;
      for (const line of answer.log) log.appendChild(LU.el('li', { text: line }));
      $('search-imported').href = state.info.searchPage + '#import=' + answer.import;
      $('import-result').hidden = false;
      LU.status('Imported ' + part.name + ': ' + (answer.modelBytes / 1024).toFixed(1) + ' KB model file.', 'ok');
    } catch (error) {
      if (error.body && error.body.log) for (const line of error.body.log) log.appendChild(LU.el('li', { text: line }));
      LU.status(error.message, 'error');
    } finally {
      $('import-button').disabled = part.format !== 'STEP';
    }
  }

  function card(part) {
    const image = LU.el('img', { class: 'thumb', alt: 'Preview of ' + part.name, width: 168, height: 168 });
    const element = LU.el('li', { class: 'card part', 'data-id': part.id, tabindex: 0 }, [
      LU.el('div', { class: 'thumb-frame' }, [image]),
      LU.el('div', { class: 'card-body' }, [
        LU.el('div', { class: 'result-name', title: part.name, text: part.name }),
        LU.el('div', { class: 'result-box', text: LU.box(part.box) }),
        LU.el('div', { class: 'result-holes', text: LU.holes(part) }),
      ]),
    ]);
    element.addEventListener('click', () => showPart(part));
    element.addEventListener('keydown', event => { if (event.key === 'Enter') showPart(part); });
    state.thumbnails.draw('/api/parts/' + part.id + '/preview', image);
    return element;
  }

  async function browse() {
    try {
      const answer = await LU.api('/api/parts?offset=' + state.offset + '&limit=' + pageSize + '&name=' +
        encodeURIComponent($('name-filter').value));
      state.total = answer.total;
      const grid = $('grid');
      LU.clear(grid);
      answer.parts.forEach(part => grid.appendChild(card(part)));
      const pages = Math.max(1, Math.ceil(answer.total / pageSize));
      $('page').textContent = 'page ' + (Math.floor(state.offset / pageSize) + 1) + ' of ' + pages;
      $('count').textContent = answer.total + (answer.total === 1 ? ' part' : ' parts');
      $('previous').disabled = state.offset === 0;
      $('next').disabled = state.offset + pageSize >= answer.total;
      LU.status(answer.total ? '' : 'No part of the catalogue has that name.', answer.total ? '' : 'note');
      document.body.dataset.parts = String(answer.parts.length);
    } catch (error) {
      LU.status(error.message, 'error');
    }
  }

  async function start() {
    state.viewer = new LU.Viewer($('detail-canvas'));
    try {
      state.info = await LU.api('/api/info');
      $('search-link').href = state.info.searchPage;
    } catch (error) {
      LU.status(error.message, 'error');
      return;
    }
    let typing = null;
    $('name-filter').addEventListener('input', () => {
      clearTimeout(typing);
      typing = setTimeout(() => { state.offset = 0; browse(); }, 200);
    });
    $('browse').addEventListener('submit', event => event.preventDefault());
    $('previous').addEventListener('click', () => { state.offset = Math.max(0, state.offset - pageSize); browse(); });
    $('next').addEventListener('click', () => { if (state.offset + pageSize < state.total) { state.offset += pageSize; browse(); } });
    $('import-button').addEventListener('click', importPart);
    await browse();
  }

  document.addEventListener('DOMContentLoaded', start);
})();
