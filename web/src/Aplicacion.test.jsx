import { render, screen } from '@testing-library/react';
import { expect, test } from 'vitest';
import Aplicacion from './Aplicacion.jsx';

test('monta el nombre del producto', () => {
  render(<Aplicacion />);
  expect(screen.getByRole('heading').textContent).toBe('Skiro Nusta');
});
