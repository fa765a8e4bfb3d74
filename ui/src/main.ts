import { mount } from 'svelte';
import App from './views/App.svelte';
import { currentPlatform } from './bridge/platform';
import './views/app.css';

document.documentElement.dataset.platform = currentPlatform();
mount(App, { target: document.getElementById('app')! });
