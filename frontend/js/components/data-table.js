// Searchable, sortable table. Rows and header cells are redrawn whole, so their listeners
// live and die with them. A column's `render(value, row)` returns markup, written with the
// `html` template of core/html.js so that outside text stays text; plain values are always
// inserted as text.

import { BaseComponent } from '../core/base-component.js';
import { t } from '../core/text.js';

function cellText(value) {
  return value === null || value === undefined ? '' : String(value);
}

function compareValues(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return cellText(a).localeCompare(cellText(b));
}

export class DataTable extends BaseComponent {
  static tagName = 'data-table';
  static templateName = 'components/data-table';
  static observedAttributes = ['empty-message'];

  constructor() {
    super();
    this._columns = [];
    this._rows = [];
    this._filtered = [];
    this._actions = [];
    this._sortColumn = null;
    this._sortDirection = 'asc';
    this._search = '';
  }

  onMount() {
    const search = this.ref('search');
    if (search) search.placeholder = t('dataTable.search');
    this._drawEmptyText();
    this.refresh();
  }

  onAttributeChanged(name) {
    if (name === 'empty-message') this._drawEmptyText();
  }

  onLanguageChange() {
    const search = this.ref('search');
    if (search) search.placeholder = t('dataTable.search');
    this._drawEmptyText();
    this.refresh();
  }

  setColumns(columns) {
    this._columns = Array.isArray(columns) ? [...columns] : [];
    this.refresh();
  }

  setData(rows) {
    this._rows = Array.isArray(rows) ? [...rows] : [];
    this.refresh();
  }

  setActions(actions) {
    this._actions = Array.isArray(actions) ? [...actions] : [];
    this.refresh();
  }

  getData() {
    return [...this._rows];
  }

  getFilteredData() {
    return [...this._filtered];
  }

  refresh() {
    this._filter();
    this._drawHead();
    this._drawBody();
  }

  clear() {
    this._rows = [];
    this._search = '';
    const search = this.ref('search');
    if (search) search.value = '';
    this.refresh();
  }

  handleSearch(event) {
    this._search = String(event?.target?.value ?? '').toLowerCase();
    this._filter();
    this._drawBody();
    this.emit('data-table:search', { query: this._search });
  }

  _drawEmptyText() {
    const el = this.ref('emptyText');
    if (el) el.textContent = this.getAttribute('empty-message') || t('dataTable.empty');
  }

  _filter() {
    let rows = this._rows;
    if (this._search) {
      rows = rows.filter((row) => this._columns.some((column) =>
        cellText(row?.[column.key]).toLowerCase().includes(this._search)));
    }
    if (this._sortColumn !== null) {
      const key = this._sortColumn;
      const sign = this._sortDirection === 'desc' ? -1 : 1;
      rows = [...rows].sort((a, b) => sign * compareValues(a?.[key] ?? '', b?.[key] ?? ''));
    }
    this._filtered = rows;
  }

  _drawHead() {
    const head = this.ref('head');
    if (!head) return;
    const tr = document.createElement('tr');
    for (const column of this._columns) {
      const th = document.createElement('th');
      let label = cellText(column.label);
      if (this._sortColumn === column.key) label += this._sortDirection === 'asc' ? ' \u2191' : ' \u2193';
      th.textContent = label;
      if (column.width) th.style.width = column.width;
      if (column.sortable) {
        th.classList.add('sortable');
        th.addEventListener('click', () => this._sortBy(column.key));
      }
      tr.appendChild(th);
    }
    if (this._actions.length > 0) {
      const th = document.createElement('th');
      th.textContent = t('common.actions');
      tr.appendChild(th);
    }
    head.replaceChildren(tr);
  }

  _sortBy(key) {
    if (this._sortColumn === key) {
      this._sortDirection = this._sortDirection === 'asc' ? 'desc' : 'asc';
    } else {
      this._sortColumn = key;
      this._sortDirection = 'asc';
    }
    this.refresh();
    this.emit('data-table:sort', { column: key, direction: this._sortDirection });
  }

  _drawBody() {
    const body = this.ref('body');
    const table = this.ref('table');
    const empty = this.ref('empty');
    if (!body) return;
    if (this._filtered.length === 0) {
      body.replaceChildren();
      empty?.classList.remove('hidden');
      table?.classList.add('hidden');
    } else {
      empty?.classList.add('hidden');
      table?.classList.remove('hidden');
      body.replaceChildren(...this._filtered.map((row, index) => this._drawRow(row, index)));
    }
    this._drawCount();
  }

  _drawRow(row, index) {
    const tr = document.createElement('tr');
    for (const column of this._columns) {
      const td = document.createElement('td');
      const value = row?.[column.key];
      if (typeof column.render === 'function') td.innerHTML = column.render(value, row);
      else td.textContent = value === null || value === undefined ? '\u2014' : String(value);
      tr.appendChild(td);
    }
    if (this._actions.length > 0) {
      const td = document.createElement('td');
      td.className = 'data-table-actions';
      for (const action of this._actions) td.appendChild(this._drawAction(action, row, index));
      tr.appendChild(td);
    }
    tr.addEventListener('click', () => this.emit('data-table:row-click', { row, index }));
    return tr;
  }

  _drawAction(action, row, index) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = action.danger ? 'data-table-action danger' : 'data-table-action';
    button.title = cellText(action.label);
    button.setAttribute('aria-label', cellText(action.label));
    if (action.icon) button.innerHTML = action.icon;
    else button.textContent = cellText(action.label);
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      this.emit('data-table:action', { action: action.key, row, index });
    });
    return button;
  }

  _drawCount() {
    const count = this.ref('count');
    if (!count) return;
    const shown = this._filtered.length;
    const total = this._rows.length;
    count.textContent = shown === total
      ? t('dataTable.count', { count: total })
      : t('dataTable.filtered', { count: shown, total });
  }
}
