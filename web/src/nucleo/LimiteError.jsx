// Keeps a render failure inside the piece that failed: the piece shows `alternativa`
// (an element, or a function given a retry) and everything around it goes on working.
// A change of `clave` (a reloaded row, another chat) tries the piece again.
import { Component } from 'react';

export default class LimiteError extends Component {
  constructor(props) {
    super(props);
    this.state = { fallo: false, clave: props.clave };
    this.reintentar = () => this.setState({ fallo: false });
  }

  static getDerivedStateFromError() {
    return { fallo: true };
  }

  static getDerivedStateFromProps(props, state) {
    return Object.is(props.clave, state.clave) ? null : { fallo: false, clave: props.clave };
  }

  componentDidCatch(error) {
    this.props.alFallar?.(error);
  }

  render() {
    if (!this.state.fallo) return this.props.children;
    const { alternativa = null } = this.props;
    return typeof alternativa === 'function' ? alternativa(this.reintentar) : alternativa;
  }
}
